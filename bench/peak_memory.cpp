// Peak resident memory of one whole update sequence with an image of the given size, in KiB:
// the click takes one snapshot of the image, so it grows by the image and by nothing else.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bench/bench_device.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s IMAGE_BYTES\n", argv[0]);
    return 2;
  }
  const std::size_t bytes = std::strtoull(argv[1], nullptr, 10);
  try {
    bench::HeadlessWindows headless;
    bench::SequenceBench bench(sim::Program::Zuzev, bytes, headless);
    const bench::SequenceRun run = bench.Run();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("image %zu bytes: %zu reports sent, peak resident %ld KiB\n", bytes, run.records,
                usage.ru_maxrss);
    return run.records == bench.Records() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

// Peak resident memory of one whole transfer of an image of the given size, in KiB: the
// transfer reads one record at a time, so it must not grow with the image.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "bench/bench_device.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s IMAGE_BYTES\n", argv[0]);
    return 2;
  }
  const std::size_t bytes = std::strtoull(argv[1], nullptr, 10);
  bench::StreamBench bench(bytes);
  const std::size_t sent = bench.Transfer();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("image %zu bytes: %zu reports sent, peak resident %ld KiB\n", bytes, sent,
              usage.ru_maxrss);
  return sent == bytes / 40 ? 0 : 1;
}

// Both programs, whole, against a hostile simulated device that the fuzz input scripts
// (fuzz/program_run.h says what is checked on every run).
#include <cstddef>
#include <cstdint>

#include "fuzz/program_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::RunOneInput({data, size});
  return 0;
}

// Runs the whole-program fuzz target once per file, without the fuzzer: the committed corpus
// as a test in every build, and any input a fuzz run kept, under a debugger if need be.
//   program_fuzz_replay [-v] FILE_OR_FOLDER...     -v: one line per input on what it came to
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "fuzz/program_run.h"

namespace {

void Replay(const std::filesystem::path& file, bool verbose) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  const fuzzing::RunSummary run = fuzzing::RunOneInput(bytes);
  if (verbose)
    std::printf("%s: %s, %zu records, %zu reports, %zu attempts, %zu image changes, %s\n",
                file.string().c_str(), run.program.c_str(), run.fullRecords, run.reports,
                run.attempts, run.imageChanges, run.ending.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t inputs = 0;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "-v") {
      verbose = true;
      continue;
    }
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(argv[i])) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
    } else {
      files.emplace_back(argv[i]);
    }
    for (const auto& file : files) {
      Replay(file, verbose);
      ++inputs;
    }
  }
  std::printf("program_fuzz_replay: %zu inputs, every rule held\n", inputs);
  return inputs > 0 ? 0 : 1;
}

// The folder of the running program on Linux, where the firmware image is looked for.
#pragma once

#include <sys/auxv.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace updater {

// The program file by the name it was started with, as the kernel passed it to the program
// (what argv[0] is when a shell starts it by a path, whatever the starter put in argv[0]),
// links resolved; empty when that does not lead to a file. It is relative to the folder the
// program was started in, so it is asked before anything changes that.
inline std::filesystem::path StartedProgramFile() {
  const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (started == nullptr || *started == '\0') return {};
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(started, nullptr), &std::free);
  if (!real) return {};
  std::error_code error;
  if (!std::filesystem::is_regular_file(real.get(), error)) return {};
  return real.get();
}

// The folder of the executable itself, symlinks resolved, wherever it was started from: from
// /proc/self/exe, or where /proc is missing (a minimal container, a chroot) from the name it
// was started by. Empty when neither says, and then no image is read: the working folder is
// not the program's, and an image found there would be somebody else's.
inline std::filesystem::path RunningProgramFolder() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) program = StartedProgramFile();
  return program.parent_path();
}

}  // namespace updater

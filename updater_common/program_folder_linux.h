// The folder of the running program on Linux, where the firmware image is looked for.
#pragma once

#include <filesystem>
#include <system_error>

namespace updater {

// The folder of the executable itself, symlinks resolved, wherever it was started from.
inline std::filesystem::path RunningProgramFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path(error);
  return program.parent_path();
}

}  // namespace updater

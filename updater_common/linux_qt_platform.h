// What the Linux programs and their demos share: the Qt window, the code page, the default
// timer, and the folder of the running program, where the firmware image is looked for.
#pragma once

#include <filesystem>
#include <memory>
#include <system_error>

#include "toolkit/qt/qt_window.h"
#include "updater_common/platform.h"

namespace updater {

// The folder of the executable itself, symlinks resolved, wherever it was started from.
inline std::filesystem::path RunningProgramFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path(error);
  return program.parent_path();
}

// A Linux platform around the given HID backend.
inline Platform QtPlatform(std::unique_ptr<hid::HidApi> hid, const ui::Form& form,
                           const ProgramIdentity& program) {
  Platform platform;
  platform.hid = std::move(hid);
  platform.window = std::make_unique<ui::QtWindow>(form, program.name, program.desktopId);
  platform.codePage = std::make_unique<device_link::Windows1252CodePage>();
  platform.timer = std::make_unique<update_protocol::TimerPrecision>();
  platform.programFolder = RunningProgramFolder();
  return platform;
}

}  // namespace updater

// What the Linux programs and their demos share: the Qt window, the code page, the default
// timer, and the folder of the running program, where the firmware image is looked for.
#pragma once

#include <memory>

#include "toolkit/qt/qt_window.h"
#include "updater_common/platform.h"
#include "updater_common/program_folder_linux.h"

namespace updater {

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

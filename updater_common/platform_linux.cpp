// The Linux backend set: the device through hidraw, the window through Qt.
#include <memory>

#include "device_link/platform/hidraw_hid_api.h"
#include "toolkit/qt/qt_window.h"
#include "updater_common/platform.h"
#include "updater_common/program_folder_linux.h"

namespace updater {

Platform MakePlatform(const ui::FormSpec& form, const ProgramIdentity& program) {
  Platform platform;
  platform.hid = hid::MakeHidrawHidApi();
  platform.window = std::make_unique<ui::QtWindow>(form, program.name);
  platform.codePage = std::make_unique<device_link::Windows1252CodePage>();
  platform.timer = std::make_unique<TimerPrecision>();
  platform.programFolder = RunningProgramFolder();
  return platform;
}

}  // namespace updater

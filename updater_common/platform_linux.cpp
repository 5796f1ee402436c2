// The Linux backend set: the device through hidraw, the window through Qt.
#include "device_link/platform/hidraw_hid_api.h"
#include "updater_common/linux_qt_platform.h"

namespace updater {

Platform MakePlatform(const ui::Form& form, const ProgramIdentity& program) {
  return QtPlatform(hid::MakeHidrawHidApi(), form, program);
}

}  // namespace updater

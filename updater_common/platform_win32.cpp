// The Windows backend set: hid.dll and SetupAPI, the Win32 window, the ANSI code page, the
// multimedia timer's precision and the folder of the running program.

#include <memory>

#include "device_link/platform/win32_hid_api.h"
#include "toolkit/win32/win32_window.h"
#include "updater_common/platform.h"
#include "updater_common/system_win32.h"

updater::Platform updater::MakePlatform(const ui::Form& form, const ProgramIdentity& program) {
  KeepLibrarySearchInSystemDirectory();
  Platform platform;
  platform.hid = hid::MakeWin32HidApi();
  platform.window = std::make_unique<ui::Win32Window>(form, program.name);
  platform.codePage = std::make_unique<device_link::AnsiCodePage>();
  platform.timer = MakeMultimediaTimerPrecision();
  platform.programFolder = ProgramFolder();
  return platform;
}

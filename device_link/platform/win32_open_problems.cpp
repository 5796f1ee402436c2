/*
 * Explains why a HID path would not open: the IDs are read from the path's own text, and the
 * reason comes from opening the device once more and sorting the system's error code into a
 * message and a flag.
 */
#include "device_link/platform/win32_open_problems.h"

#include <windows.h>

#include <string>

namespace hid {
namespace {

class Win32OpenProblems final : public device_link::OpenProblems {
 public:
  std::optional<device_link::UsbIds> IdsOf(const std::string& path) const override {
    return device_link::IdsInInterfacePath(path);
  }

  device_link::OpenFailure WhyNotOpened(const std::string& path) const override {
    // Opened as the search opens it, for the system's reason.
    const HANDLE handle =
        ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // The device can have become free since the search. The handle is closed at once, so asking
    // for the reason does not keep the device busy.
    if (handle != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle);
      return {"it opened only on a second try: busy or just plugged in", false};
    }
    // Read straight after the failed open, because a later system call may overwrite it.
    const DWORD error = ::GetLastError();
    switch (error) {
      case ERROR_ACCESS_DENIED:
        return {"access denied (another program holds it, or the system keeps it)", true};
      case ERROR_SHARING_VIOLATION:
        return {"in use by another program", true};
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return {"it is gone", false};
      default:
        return {"it would not open (error " + std::to_string(error) + ")", false};
    }
  }
};

}  // namespace

std::unique_ptr<device_link::OpenProblems> MakeWin32OpenProblems() {
  return std::make_unique<Win32OpenProblems>();
}

}  // namespace hid

// The Windows backend set: hid.dll and SetupAPI, the Win32 window, the ANSI code page, the
// multimedia timer's precision and the folder of the running program.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "device_link/platform/win32_hid_api.h"
#include "toolkit/win32/win32_window.h"
#include "updater_common/platform.h"

#include <windows.h>

#include "base/win32/system_library.h"

namespace {

// Libraries loaded from here on come from the system directory only, never from the folder
// that holds the program (often a download folder, where anything may lie).
void KeepLibrarySearchInSystemDirectory() {
  // Looked up rather than imported: an older system without it still starts the program.
  const auto setDefault =
      win32_library::SystemLibrary::FindLoaded<decltype(&::SetDefaultDllDirectories)>(
          L"kernel32.dll", "SetDefaultDllDirectories");
  if (setDefault != nullptr) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Takes the current directory out of the classic search order as well.
  ::SetDllDirectoryW(L"");
}

// Windows 11 lets the timer resolution of a process whose window is covered or minimised
// lapse to the default tick unless the process opts out; then every 4 ms pause of a transfer
// would last 15.6 ms. Looked up: older systems have no such call and need none.
void KeepTimerResolutionWhenHidden() {
  using SetInformation = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
  const auto setInformation = win32_library::SystemLibrary::FindLoaded<SetInformation>(
      L"kernel32.dll", "SetProcessInformation");
  if (setInformation == nullptr) return;
  PROCESS_POWER_THROTTLING_STATE state{};
  state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
  state.ControlMask = PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
  state.StateMask = 0;  // controlled and off: the resolution asked for always holds
  setInformation(::GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state);
}

// timeBeginPeriod(1) while raised, balanced by exactly one timeEndPeriod(1). winmm is loaded
// from the system directory for the same reason as hid.dll.
class MultimediaTimerPrecision final : public update_protocol::TimerPrecision {
 public:
  MultimediaTimerPrecision()
      : winmm_(L"winmm.dll"),
        begin_(winmm_.Find<PeriodFunction>("timeBeginPeriod")),
        end_(winmm_.Find<PeriodFunction>("timeEndPeriod")) {
    KeepTimerResolutionWhenHidden();
  }
  ~MultimediaTimerPrecision() override { Restore(); }
  MultimediaTimerPrecision(const MultimediaTimerPrecision&) = delete;
  MultimediaTimerPrecision& operator=(const MultimediaTimerPrecision&) = delete;

  void Raise() override {
    if (raised_ || begin_ == nullptr || end_ == nullptr) return;
    raised_ = begin_(kPeriodMs) == kTimerNoError;
  }

  void Restore() override {
    if (!raised_) return;
    raised_ = false;
    end_(kPeriodMs);
  }

 private:
  using PeriodFunction = UINT(WINAPI*)(UINT);
  static constexpr UINT kPeriodMs = 1;
  static constexpr UINT kTimerNoError = 0;  // TIMERR_NOERROR

  win32_library::SystemLibrary winmm_;
  PeriodFunction begin_;
  PeriodFunction end_;
  bool raised_ = false;
};

// The full path of the running program, however long.
std::wstring ProgramPath() {
  constexpr std::size_t kLongestPath = 32768;
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A full buffer means the path was cut short (older systems report no error then).
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    if (buffer.size() >= kLongestPath) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::filesystem::path ProgramFolder() {
  const std::filesystem::path program(ProgramPath());
  return program.parent_path();
}

}  // namespace

updater::Platform updater::MakePlatform(const ui::Form& form, const ProgramIdentity& program) {
  KeepLibrarySearchInSystemDirectory();
  Platform platform;
  platform.hid = hid::MakeWin32HidApi();
  platform.window = std::make_unique<ui::Win32Window>(form, program.name);
  platform.codePage = std::make_unique<device_link::AnsiCodePage>();
  platform.timer = std::make_unique<MultimediaTimerPrecision>();
  platform.programFolder = ProgramFolder();
  return platform;
}

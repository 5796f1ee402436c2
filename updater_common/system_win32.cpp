// The system parts of every Windows program: the library search, the multimedia timer's
// precision and the folder of the running program.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "updater_common/system_win32.h"

#include <windows.h>

#include "base/win32/system_library.h"

void updater::KeepLibrarySearchInSystemDirectory() {
  // Looked up rather than imported: an older system without it still starts the program.
  const auto setDefault =
      win32_library::SystemLibrary::FindLoaded<decltype(&::SetDefaultDllDirectories)>(
          L"kernel32.dll", "SetDefaultDllDirectories");
  if (setDefault != nullptr) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Takes the current directory out of the classic search order as well; where the call above
  // is missing this is all there is, and the program's folder stays first in that order.
  ::SetDllDirectoryW(L"");
}

namespace {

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

}  // namespace

std::filesystem::path updater::ProgramFolder() {
  const std::filesystem::path program(ProgramPath());
  return program.parent_path();
}

std::unique_ptr<update_protocol::TimerPrecision> updater::MakeMultimediaTimerPrecision() {
  return std::make_unique<MultimediaTimerPrecision>();
}

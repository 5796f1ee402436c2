// The console on Windows: hid.dll and SetupAPI from the system directory, UTF-16 to a console
// and UTF-8 where the output is redirected, and Ctrl+C, Ctrl+Break and the console's close as
// the interrupt.
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/win32/wide_text.h"
#include "cli/system_console.h"
#include "device_link/platform/win32_hid_api.h"
#include "device_link/platform/win32_open_problems.h"
#include "updater_common/system_win32.h"

namespace cli {
namespace {

// A console handler can reach nothing else: the process's flag, and the event that tells a
// handler of the console's close that the program has let the device go.
std::atomic<bool> interruptRaised{false};
HANDLE programDone = nullptr;

// Windows ends the process once a handler of the close returns, and at the latest after five
// seconds: the handler waits for the program to stop between two reports and let the device go.
constexpr DWORD kCloseGraceMs = 4500;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  interruptRaised = true;
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    if (programDone != nullptr) ::WaitForSingleObject(programDone, kCloseGraceMs);
  }
  return TRUE;
}

class ConsoleInterrupt final : public InterruptRequest {
 public:
  ConsoleInterrupt() {
    programDone = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  }
  ~ConsoleInterrupt() override {
    if (programDone != nullptr) ::SetEvent(programDone);
  }
  ConsoleInterrupt(const ConsoleInterrupt&) = delete;
  ConsoleInterrupt& operator=(const ConsoleInterrupt&) = delete;
  bool Requested() const override { return interruptRaised; }
};

bool IsConsole(HANDLE stream) {
  DWORD mode = 0;
  return stream != nullptr && stream != INVALID_HANDLE_VALUE && ::GetConsoleMode(stream, &mode);
}

// To a console as UTF-16, whatever its code page; elsewhere (a file, a pipe) as UTF-8.
void Write(DWORD which, std::string_view text) {
  const HANDLE stream = ::GetStdHandle(which);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE || text.empty()) return;
  if (IsConsole(stream)) {
    const std::wstring wide = win32_text::ToWide(CP_UTF8, text);
    std::wstring_view rest(wide);
    while (!rest.empty()) {
      DWORD written = 0;
      if (!::WriteConsoleW(stream, rest.data(), static_cast<DWORD>(rest.size()), &written,
                           nullptr) ||
          written == 0)
        return;
      rest.remove_prefix(written);
    }
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!::WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0)
      return;
    text.remove_prefix(written);
  }
}

class WindowsConsole final : public Console {
 public:
  WindowsConsole() : problems_(hid::MakeWin32OpenProblems()) {}

  std::unique_ptr<hid::HidApi> TakeHid() override { return hid::MakeWin32HidApi(); }
  std::unique_ptr<device_link::CodePage> TakeCodePage() override {
    return std::make_unique<device_link::AnsiCodePage>();
  }
  std::unique_ptr<update_protocol::TimerPrecision> TakeTimer() override {
    return updater::MakeMultimediaTimerPrecision();
  }
  std::filesystem::path ProgramFolder() const override { return updater::ProgramFolder(); }
  const device_link::OpenProblems& OpenProblems() const override { return *problems_; }
  std::string NoAccessHelp() const override {
    return "close any other program that uses the device (another updater, a vendor tool), "
           "then unplug the device and plug it in again";
  }
  const InterruptRequest& Interrupt() const override { return interrupt_; }
  void Out(std::string_view text) override { Write(STD_OUTPUT_HANDLE, text); }
  void Err(std::string_view text) override { Write(STD_ERROR_HANDLE, text); }
  bool ErrIsTerminal() const override { return IsConsole(::GetStdHandle(STD_ERROR_HANDLE)); }
  std::uint64_t NowMs() const override { return ::GetTickCount64(); }
  std::int64_t UnixTimeMs() const override {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    // 100 ns ticks since 1601; 11,644,473,600 s lie between 1601 and 1970.
    const std::int64_t ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    return ticks / 10'000 - 11'644'473'600'000;
  }

 private:
  std::unique_ptr<device_link::OpenProblems> problems_;
  ConsoleInterrupt interrupt_;
};

}  // namespace

std::unique_ptr<Console> MakeSystemConsole() { return std::make_unique<WindowsConsole>(); }

int ConsoleMain(const ConsoleProgram& program, int argc, wchar_t** argv) {
  updater::KeepLibrarySearchInSystemDirectory();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(win32_text::ToUtf8(argv[i]));
  const std::unique_ptr<Console> console = MakeSystemConsole();
  return RunConsoleProgram(program, args, *console);
}

}  // namespace cli

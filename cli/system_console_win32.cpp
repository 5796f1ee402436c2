// The console on Windows: hid.dll and SetupAPI from the system directory, UTF-16 to a console
// and UTF-8 where the output is redirected, Ctrl+C, Ctrl+Break and the console's close as the
// interrupt, the Application event log for the line that finishes an interrupted update, and
// while an update runs: QuickEdit off, the machine kept awake, the end of the session held back.
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/win32/wide_text.h"
#include "cli/results.h"
#include "cli/system_console.h"
#include "device_link/platform/win32_hid_api.h"
#include "device_link/platform/win32_open_problems.h"
#include "updater_common/system_win32.h"

namespace cli {
namespace {

// A console handler can reach nothing else: the process's flag, the event that tells a
// handler of the console's close that the program has let the device go, and the console
// input's mode from before QuickEdit was switched off (0: nothing to put back).
std::atomic<bool> interruptRaised{false};
HANDLE programDone = nullptr;
std::atomic<DWORD> inputModeToRestore{0};

// Windows ends the process once a handler of the close returns, and at the latest after five
// seconds: the handler waits for the program to stop between two reports and let the device go.
constexpr DWORD kCloseGraceMs = 4500;

// QuickEdit belongs to the console, not to the process: whatever ends the program, the shell
// it leaves gets its selection back.
void RestoreQuickEdit() {
  const DWORD mode = inputModeToRestore.exchange(0);
  if (mode != 0) ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), mode);
}

// In the classic console a selection (QuickEdit) or Pause stops every write to the console
// until it ends, and the transfer with it: off while busy.
void SwitchQuickEditOff() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(input, &mode) || (mode & ENABLE_QUICK_EDIT_MODE) == 0) return;
  if (::SetConsoleMode(input, (mode | ENABLE_EXTENDED_FLAGS) & ~DWORD{ENABLE_QUICK_EDIT_MODE}))
    inputModeToRestore = mode | ENABLE_EXTENDED_FLAGS;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  interruptRaised = true;
  RestoreQuickEdit();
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

// A process that has user32 loaded (setupapi loads it) never gets CTRL_LOGOFF_EVENT or
// CTRL_SHUTDOWN_EVENT: a logoff or a restart for updates asks its top-level windows instead.
// So a hidden one, on a thread of its own that always answers, holds the session back with a
// reason while busy (a message-only window would not be asked), and when the session ends
// anyway, stops the program between two reports as the console's close does.
class SessionBlock {
 public:
  SessionBlock() {
    ready_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    idle_ = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
    thread_ = ::CreateThread(nullptr, 0, &SessionBlock::ThreadMain, this, 0, nullptr);
    if (thread_ != nullptr && ready_ != nullptr) ::WaitForSingleObject(ready_, INFINITE);
  }
  ~SessionBlock() {
    if (window_ != nullptr) ::PostMessageW(window_, WM_CLOSE, 0, 0);
    if (thread_ != nullptr) {
      ::WaitForSingleObject(thread_, INFINITE);
      ::CloseHandle(thread_);
    }
    for (const HANDLE event : {ready_, idle_})
      if (event != nullptr) ::CloseHandle(event);
  }
  SessionBlock(const SessionBlock&) = delete;
  SessionBlock& operator=(const SessionBlock&) = delete;

  void Busy(const std::wstring& reason) {
    if (idle_ != nullptr) ::ResetEvent(idle_);
    if (window_ != nullptr) ::SendMessageW(window_, kBusy, 0, reinterpret_cast<LPARAM>(&reason));
  }
  // Called once the update has let the device go; first of all it frees an end of the
  // session that waits for that.
  void Idle() {
    if (idle_ != nullptr) ::SetEvent(idle_);
    if (window_ != nullptr) ::SendMessageW(window_, kIdle, 0, 0);
  }

 private:
  static constexpr UINT kBusy = WM_APP + 1;  // lParam: the reason, a const std::wstring*
  static constexpr UINT kIdle = WM_APP + 2;
  static constexpr const wchar_t* kClass = L"ConsoleSessionBlock";

  static DWORD WINAPI ThreadMain(void* self) {
    auto* block = static_cast<SessionBlock*>(self);
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = &SessionBlock::WindowProc;
    type.hInstance = instance;
    type.lpszClassName = kClass;
    ::RegisterClassExW(&type);
    // Top-level and never shown: asked at the end of the session, seen nowhere.
    block->window_ = ::CreateWindowExW(0, kClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                       instance, nullptr);
    if (block->window_ != nullptr)
      ::SetWindowLongPtrW(block->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(block));
    ::SetEvent(block->ready_);
    MSG message{};
    while (block->window_ != nullptr && ::GetMessageW(&message, nullptr, 0, 0) > 0)
      ::DispatchMessageW(&message);
    return 0;
  }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* block = reinterpret_cast<SessionBlock*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case kBusy:
        // Only the thread that made the window may give it a reason.
        block->busy_ = true;
        ::ShutdownBlockReasonCreate(window, reinterpret_cast<const std::wstring*>(lParam)->c_str());
        return 0;
      case kIdle:
        if (block->busy_) ::ShutdownBlockReasonDestroy(window);
        block->busy_ = false;
        return 0;
      case WM_QUERYENDSESSION:
        return block != nullptr && block->busy_ ? FALSE : TRUE;
      case WM_ENDSESSION:
        // The user forced it: the program stops between two reports and lets the device go
        // before the system ends the process.
        if (wParam != FALSE && block != nullptr && block->busy_) {
          interruptRaised = true;
          RestoreQuickEdit();
          if (block->idle_ != nullptr) ::WaitForSingleObject(block->idle_, kCloseGraceMs);
        }
        return 0;
      case WM_CLOSE:
        ::DestroyWindow(window);
        return 0;
      case WM_DESTROY:
        if (block != nullptr && block->busy_) ::ShutdownBlockReasonDestroy(window);
        ::PostQuitMessage(0);
        return 0;
      default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
  }

  HANDLE ready_ = nullptr;
  HANDLE idle_ = nullptr;  // set while no update runs
  HANDLE thread_ = nullptr;
  HWND window_ = nullptr;
  bool busy_ = false;  // on the window's thread only
};

bool IsConsole(HANDLE stream) {
  DWORD mode = 0;
  return stream != nullptr && stream != INVALID_HANDLE_VALUE && ::GetConsoleMode(stream, &mode);
}

// To a console as UTF-16, whatever its code page; elsewhere (a file, a pipe) as UTF-8.
// Whether the whole text was written.
bool Write(HANDLE stream, std::string_view text) {
  if (text.empty()) return true;
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return false;
  if (IsConsole(stream)) {
    const std::wstring wide = win32_text::ToWide(CP_UTF8, text);
    std::wstring_view rest(wide);
    while (!rest.empty()) {
      DWORD written = 0;
      if (!::WriteConsoleW(stream, rest.data(), static_cast<DWORD>(rest.size()), &written,
                           nullptr) ||
          written == 0)
        return false;
      rest.remove_prefix(written);
    }
    return true;
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!::WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0)
      return false;
    text.remove_prefix(written);
  }
  return true;
}

// One standard stream. After its first failed write (a pipe whose reader is gone, a closed
// console) it takes nothing more, so a log never goes on after a hole in it.
class OutputStream {
 public:
  explicit OutputStream(DWORD which) : which_(which) {}
  bool Write(std::string_view text) {
    if (!failed_ && !cli::Write(::GetStdHandle(which_), text)) failed_ = true;
    return !failed_;
  }
  bool Failed() const { return failed_; }

 private:
  DWORD which_;
  bool failed_ = false;
};

// The running program's name, "zuzev-cli", as the event log names the line's source.
std::wstring ProgramName() {
  std::vector<wchar_t> path(MAX_PATH);
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  std::wstring name(path.data(), length);
  name.erase(0, name.find_last_of(L"\\/") + 1);
  if (name.size() > 4 && name.ends_with(L".exe")) name.resize(name.size() - 4);
  return name.empty() ? L"console" : name;
}

class WindowsConsole final : public Console {
 public:
  WindowsConsole() : problems_(hid::MakeWin32OpenProblems()) {}
  ~WindowsConsole() override { EndBusy(); }
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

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
  void Out(std::string_view text) override { out_.Write(text); }
  void Err(std::string_view text) override { err_.Write(text); }
  bool OutputFailed() const override { return out_.Failed() || err_.Failed(); }
  void RecordForRecovery(std::string_view line) override {
    if (err_.Write(std::string(line) + "\n")) return;
    const HANDLE log = ::RegisterEventSourceW(nullptr, ProgramName().c_str());
    if (log == nullptr) return;
    const std::wstring wide = win32_text::ToWide(CP_UTF8, line);
    const wchar_t* strings[] = {wide.c_str()};
    ::ReportEventW(log, EVENTLOG_WARNING_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr);
    ::DeregisterEventSource(log);
  }
  bool ErrIsTerminal() const override { return IsConsole(::GetStdHandle(STD_ERROR_HANDLE)); }
  int TerminalColumns() const override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info))
      return kDefaultColumns;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : kDefaultColumns;
  }
  std::uint64_t NowMs() const override { return ::GetTickCount64(); }
  std::int64_t UnixTimeMs() const override {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    // 100 ns ticks since 1601; 11,644,473,600 s lie between 1601 and 1970.
    const std::int64_t ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    return ticks / 10'000 - 11'644'473'600'000;
  }

  void BeginBusy(std::string_view reason) override {
    if (busy_) return;
    busy_ = true;
    SwitchQuickEditOff();
    ::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    if (!session_) session_ = std::make_unique<SessionBlock>();
    session_->Busy(win32_text::ToWide(CP_UTF8, reason));
  }
  void EndBusy() override {
    if (!busy_) return;
    busy_ = false;
    session_->Idle();
    ::SetThreadExecutionState(ES_CONTINUOUS);
    RestoreQuickEdit();
  }

 private:
  std::unique_ptr<device_link::OpenProblems> problems_;
  ConsoleInterrupt interrupt_;
  OutputStream out_{STD_OUTPUT_HANDLE};
  OutputStream err_{STD_ERROR_HANDLE};
  std::unique_ptr<SessionBlock> session_;
  bool busy_ = false;
};

// Started from Explorer, the program has a console of its own, which closes with it: the only
// process on it.
bool AloneOnConsole() {
  DWORD processes[2] = {};
  return ::GetConsoleProcessList(processes, 2) == 1;
}

// Until Enter (or the end of the input), where the input is a console.
void WaitForEnter() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (!IsConsole(input)) return;
  wchar_t typed = 0;
  DWORD read = 0;
  while (::ReadConsoleW(input, &typed, 1, &read, nullptr) && read == 1 && typed != L'\r' &&
         typed != L'\n') {
  }
}

}  // namespace

std::unique_ptr<Console> MakeSystemConsole() { return std::make_unique<WindowsConsole>(); }

int ConsoleMain(const ConsoleProgram& program, int argc, wchar_t** argv) {
  updater::KeepLibrarySearchInSystemDirectory();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(win32_text::ToUtf8(argv[i]));
  const std::unique_ptr<Console> console = MakeSystemConsole();
  if (args.empty() && AloneOnConsole()) {
    // A double-click: the usage would flash by as the console closes.
    const std::vector<std::string> help{"--help"};
    RunConsoleProgram(program, help, *console);
    console->Out("\n" + std::string(program.command) +
                 " is a console program: open a Command Prompt or PowerShell in its folder and "
                 "run it there, for example '" +
                 std::string(program.command) + " list'.\nPress Enter to close this window.\n");
    WaitForEnter();
    return kExitUsage;
  }
  return RunConsoleProgram(program, args, *console);
}

}  // namespace cli

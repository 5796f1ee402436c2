// The Windows console on a real kernel32 and user32: what it holds while an update runs (the
// session's end, the machine awake, QuickEdit off) and gives back after, and a stream whose
// reader is gone.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cli/system_console.h"

namespace {

BOOL CALLBACK TakeSessionWindow(HWND window, LPARAM found) {
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  wchar_t type[64] = {};
  ::GetClassNameW(window, type, 64);
  if (process != ::GetCurrentProcessId() || std::wstring(type) != L"ConsoleSessionBlock")
    return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// The hidden top-level window that holds the session's end back, if there is one.
HWND SessionWindow() {
  HWND found = nullptr;
  ::EnumWindows(TakeSessionWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

constexpr const wchar_t* kInOwnConsole = L"UPDATER_TEST_IN_OWN_CONSOLE";

// The exit code of this test program run with only the case given, in a new console.
DWORD RunInOwnConsole(const std::wstring& test) {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=" + test;
  ::SetEnvironmentVariableW(kInOwnConsole, L"1");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                        CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &process);
  ::SetEnvironmentVariableW(kInOwnConsole, nullptr);
  if (!started) return ~DWORD{0};
  ::WaitForSingleObject(process.hProcess, 60'000);
  DWORD code = ~DWORD{0};
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return code;
}

TEST(SystemConsole, WhileBusyTheSessionsEndIsRefusedAndTheMachineKeptAwake) {
  const std::unique_ptr<cli::Console> console = cli::MakeSystemConsole();
  console->BeginBusy("A firmware update is in progress.");
  const HWND window = SessionWindow();
  ASSERT_NE(window, nullptr) << "a top-level window: a message-only one is never asked";
  EXPECT_FALSE(::IsWindowVisible(window));
  EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, 0), FALSE);
  EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, static_cast<LPARAM>(ENDSESSION_LOGOFF)),
            FALSE);
  // Setting a state returns the one before: the console's.
  EXPECT_EQ(::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED),
            EXECUTION_STATE{ES_CONTINUOUS | ES_SYSTEM_REQUIRED});
  console->EndBusy();
  EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, 0), TRUE);
  EXPECT_EQ(::SetThreadExecutionState(ES_CONTINUOUS), EXECUTION_STATE{ES_CONTINUOUS});
  // Busy again, and its end with the console: nothing is left held.
  console->BeginBusy("A firmware update is in progress.");
  EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, 0), FALSE);
}

TEST(SystemConsole, QuickEditIsOffWhileBusyAndBackAfter) {
  const auto consoleInput = [] {
    return ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  };
  HANDLE input = consoleInput();
  if (input == INVALID_HANDLE_VALUE && ::AllocConsole()) input = consoleInput();
  if (input == INVALID_HANDLE_VALUE) {
    // Started with no console (a test runner's pipes): the case runs again in a console of
    // its own, where it must find one.
    ASSERT_EQ(::GetEnvironmentVariableW(kInOwnConsole, nullptr, 0), 0u) << "no console here";
    ASSERT_EQ(RunInOwnConsole(L"SystemConsole.QuickEditIsOffWhileBusyAndBackAfter"), 0u);
    return;
  }
  const HANDLE before = ::GetStdHandle(STD_INPUT_HANDLE);
  ::SetStdHandle(STD_INPUT_HANDLE, input);
  const DWORD withQuickEdit = ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE | ENABLE_LINE_INPUT |
                              ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
  ASSERT_TRUE(::SetConsoleMode(input, withQuickEdit));
  DWORD mode = 0;
  ASSERT_TRUE(::GetConsoleMode(input, &mode));
  if ((mode & ENABLE_QUICK_EDIT_MODE) == 0) GTEST_SKIP() << "this console has no QuickEdit";
  {
    const std::unique_ptr<cli::Console> console = cli::MakeSystemConsole();
    console->BeginBusy("A firmware update is in progress.");
    ASSERT_TRUE(::GetConsoleMode(input, &mode));
    EXPECT_EQ(mode & ENABLE_QUICK_EDIT_MODE, 0u);
    EXPECT_NE(mode & ENABLE_PROCESSED_INPUT, 0u) << "Ctrl+C still reaches the program";
    console->EndBusy();
    ASSERT_TRUE(::GetConsoleMode(input, &mode));
    EXPECT_NE(mode & ENABLE_QUICK_EDIT_MODE, 0u);
    // Ended while busy: the console gets it back all the same.
    console->BeginBusy("A firmware update is in progress.");
  }
  ASSERT_TRUE(::GetConsoleMode(input, &mode));
  EXPECT_NE(mode & ENABLE_QUICK_EDIT_MODE, 0u);
  ::SetStdHandle(STD_INPUT_HANDLE, before);
  ::CloseHandle(input);
}

TEST(SystemConsole, AWriteToAPipeWhoseReaderIsGoneIsRememberedAndEndsNothing) {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_TRUE(::CreatePipe(&reader, &writer, nullptr, 0));
  ::CloseHandle(reader);
  const HANDLE before = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, writer);
  const std::unique_ptr<cli::Console> console = cli::MakeSystemConsole();
  EXPECT_FALSE(console->OutputFailed());
  console->Out("done: the device took the whole image\n");
  EXPECT_TRUE(console->OutputFailed());
  console->Out("and more\n");
  ::SetStdHandle(STD_OUTPUT_HANDLE, before);
  ::CloseHandle(writer);
  EXPECT_EQ(console->TerminalColumns() > 0, true);
}

#ifdef CONSOLE_PROGRAM_FILE
// What the build's console program says, run without arguments beside this test (its
// standard output a pipe, its input nothing), and its exit code.
struct Said {
  std::string out;
  DWORD exitCode = ~DWORD{0};
};

Said RunWithoutArguments(DWORD creationFlags) {
  Said said;
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self);
  folder.resize(folder.find_last_of(L"\\/") + 1);
  const std::string file = CONSOLE_PROGRAM_FILE;
  std::wstring command = L"\"" + folder + std::wstring(file.begin(), file.end()) + L"\"";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outReader = nullptr, outWriter = nullptr, inReader = nullptr, inWriter = nullptr;
  // Room for all it says, so that it never waits on this test; an input at its end, so that
  // it never waits for Enter.
  if (!::CreatePipe(&outReader, &outWriter, &inherit, 1 << 16)) return said;
  if (!::CreatePipe(&inReader, &inWriter, &inherit, 0)) return said;
  ::SetHandleInformation(outReader, HANDLE_FLAG_INHERIT, 0);
  ::CloseHandle(inWriter);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inReader;
  startup.hStdOutput = outWriter;
  startup.hStdError = outWriter;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                        creationFlags, nullptr, nullptr, &startup, &process);
  ::CloseHandle(outWriter);
  ::CloseHandle(inReader);
  if (started) {
    if (::WaitForSingleObject(process.hProcess, 30'000) != WAIT_OBJECT_0)
      ::TerminateProcess(process.hProcess, ~0u);
    ::GetExitCodeProcess(process.hProcess, &said.exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    char buffer[4096];
    DWORD read = 0;
    DWORD left = 0;
    while (::PeekNamedPipe(outReader, nullptr, 0, nullptr, &left, nullptr) && left > 0 &&
           ::ReadFile(outReader, buffer, sizeof buffer, &read, nullptr) && read > 0)
      said.out.append(buffer, read);
  }
  ::CloseHandle(outReader);
  return said;
}

TEST(SystemConsole, AloneOnAConsoleOfItsOwnItSaysHowToUseItInsteadOfFlashingByAnError) {
  // A double-click: Explorer gives the program a console of its own.
  const Said alone = RunWithoutArguments(CREATE_NEW_CONSOLE);
  EXPECT_EQ(alone.exitCode, 1u);
  EXPECT_NE(alone.out.find("Usage:"), std::string::npos) << alone.out;
  EXPECT_NE(alone.out.find("is a console program: open a Command Prompt"), std::string::npos);
  EXPECT_NE(alone.out.find("Press Enter to close this window."), std::string::npos);
  // From a script, without a console of its own: the usage error, one line.
  const Said scripted = RunWithoutArguments(DETACHED_PROCESS);
  EXPECT_EQ(scripted.exitCode, 1u);
  EXPECT_EQ(scripted.out.find("Press Enter"), std::string::npos) << scripted.out;
  EXPECT_NE(scripted.out.find("no command"), std::string::npos) << scripted.out;
}
#endif

}  // namespace

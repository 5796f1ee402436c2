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

TEST(SystemConsole, WhileBusyTheSessionsEndIsRefusedAndTheMachineKeptAwake) {
  const std::unique_ptr<cli::Console> console = cli::MakeSystemConsole();
  console->BeginBusy("A firmware update is in progress.");
  const HWND window = SessionWindow();
  ASSERT_NE(window, nullptr) << "a top-level window: a message-only one is never asked";
  EXPECT_FALSE(::IsWindowVisible(window));
  EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, 0), FALSE);
  EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);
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
  if (input == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console to be had here";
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

}  // namespace

// The console on Linux: hidraw, the standard streams, and SIGINT, SIGTERM and SIGHUP as the
// interrupt.
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/system_console.h"
#include "device_link/platform/hidraw_hid_api.h"
#include "device_link/platform/hidraw_open_problems.h"
#include "updater_common/program_folder_linux.h"

namespace cli {
namespace {

// A signal handler can reach nothing else: the one flag of the process.
volatile sig_atomic_t interruptRaised = 0;

extern "C" void RaiseInterrupt(int /*signal*/) { interruptRaised = 1; }

class SignalInterrupt final : public InterruptRequest {
 public:
  SignalInterrupt() {
    struct sigaction action {};
    action.sa_handler = RaiseInterrupt;
    sigemptyset(&action.sa_mask);
    // Calls that a signal cuts short start again, so a report is never lost half-sent; the
    // sleeps sleep on and the sequence sees the flag at its next check.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  }
  bool Requested() const override { return interruptRaised != 0; }
};

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

class PosixConsole final : public Console {
 public:
  PosixConsole() : problems_(hid::MakeHidrawOpenProblems()) {}

  std::unique_ptr<hid::HidApi> TakeHid() override { return hid::MakeHidrawHidApi(); }
  std::unique_ptr<device_link::CodePage> TakeCodePage() override {
    return std::make_unique<device_link::Windows1252CodePage>();
  }
  std::unique_ptr<update_protocol::TimerPrecision> TakeTimer() override {
    return std::make_unique<update_protocol::TimerPrecision>();
  }
  std::filesystem::path ProgramFolder() const override { return updater::RunningProgramFolder(); }
  const device_link::OpenProblems& OpenProblems() const override { return *problems_; }
  std::string NoAccessHelp() const override {
    return "to reach the device without root, install the package's udev rule " UDEV_RULE_TEXT
           " (the .deb does), run 'sudo udevadm control --reload', unplug the device and plug "
           "it in again; at a desktop session the rule gives the user access. Over SSH or "
           "in a container, run as root";
  }
  const InterruptRequest& Interrupt() const override { return interrupt_; }
  void Out(std::string_view text) override { WriteAll(STDOUT_FILENO, text); }
  void Err(std::string_view text) override { WriteAll(STDERR_FILENO, text); }
  bool ErrIsTerminal() const override { return ::isatty(STDERR_FILENO) == 1; }
  int TerminalColumns() const override {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultColumns;
    return size.ws_col;
  }
  std::uint64_t NowMs() const override {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000u;
  }
  std::int64_t UnixTimeMs() const override {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  }

 private:
  std::unique_ptr<device_link::OpenProblems> problems_;
  SignalInterrupt interrupt_;
};

}  // namespace

std::unique_ptr<Console> MakeSystemConsole() { return std::make_unique<PosixConsole>(); }

int ConsoleMain(const ConsoleProgram& program, int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::unique_ptr<Console> console = MakeSystemConsole();
  return RunConsoleProgram(program, args, *console);
}

}  // namespace cli

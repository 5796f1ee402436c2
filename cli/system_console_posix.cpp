// The console on Linux: hidraw, the standard streams, SIGINT, SIGTERM and SIGHUP as the
// interrupt, and syslog for the line that finishes an interrupted update.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <syslog.h>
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

// Does nothing but store to a volatile sig_atomic_t, which a signal handler may do at any moment.
// Nothing here clears the flag, so an interrupt stays raised for the rest of the process.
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
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      // What the caller ignored stays ignored: under nohup a hang-up, in a background job of a
      // shell without job control Ctrl+C, is none of this run's business.
      struct sigaction before {};
      if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
      ::sigaction(signal, &action, nullptr);
    }
    // A reader that went away (`| head`, a tee whose session dropped) must not end the
    // transfer: the write fails with EPIPE instead, and the stream remembers it.
    ::signal(SIGPIPE, SIG_IGN);
  }
  bool Requested() const override { return interruptRaised != 0; }
};

// How long a stream that another program left non-blocking may stay full before its text is
// given up: the transfer does not wait on a reader that stopped reading.
constexpr int kFullStreamWaitMs = 1000;

// The standard descriptors that whoever started the program left closed (`2>&-`). Each is
// held open on /dev/null, so that no file the program opens later (a device's node) is given
// its number and written to as a stream.
class StandardDescriptors {
 public:
  StandardDescriptors() {
    for (int fd = 0; fd < 3; ++fd) closed_[fd] = ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
    // Each open takes the lowest free number: the closed ones, in turn.
    for (int fd = 0; fd < 3; ++fd)
      if (closed_[fd]) ::open("/dev/null", O_RDWR | O_CLOEXEC);
  }
  bool WasClosed(int fd) const { return closed_[fd]; }

 private:
  bool closed_[3] = {};
};

// One standard stream. After its first failed write it takes nothing more, so a closed pipe
// costs one failed call and a log never goes on after a hole in it. A stream that was closed
// from the start fails its first write, as it would have.
class OutputStream {
 public:
  OutputStream(int fd, bool closed) : fd_(fd), closed_(closed) {}

  // Whether the whole text was written.
  bool Write(std::string_view text) {
    if (closed_ && !text.empty()) failed_ = true;
    while (!failed_ && !text.empty()) {
      const ssize_t written = ::write(fd_, text.data(), text.size());
      if (written > 0) {
        text.remove_prefix(static_cast<std::size_t>(written));
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd wait{fd_, POLLOUT, 0};
        if (::poll(&wait, 1, kFullStreamWaitMs) <= 0) failed_ = true;
      } else {
        failed_ = true;
      }
    }
    return !failed_;
  }
  bool Failed() const { return failed_; }

 private:
  int fd_;
  bool closed_;
  bool failed_ = false;
};

class PosixConsole final : public Console {
 public:
  PosixConsole()
      : problems_(hid::MakeHidrawOpenProblems()),
        out_(STDOUT_FILENO, descriptors_.WasClosed(STDOUT_FILENO)),
        err_(STDERR_FILENO, descriptors_.WasClosed(STDERR_FILENO)) {}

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
  void Out(std::string_view text) override { out_.Write(text); }
  void Err(std::string_view text) override { err_.Write(text); }
  bool OutputFailed() const override { return out_.Failed() || err_.Failed(); }
  void RecordForRecovery(std::string_view line) override {
    if (err_.Write(std::string(line) + "\n")) return;
    // The journal (or syslog) keeps it under the program's name, as the user ran it.
    ::syslog(LOG_USER | LOG_WARNING, "%.*s", static_cast<int>(line.size()), line.data());
  }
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
  StandardDescriptors descriptors_;  // first: before anything opens a file
  std::unique_ptr<device_link::OpenProblems> problems_;
  SignalInterrupt interrupt_;
  OutputStream out_;
  OutputStream err_;
};

}  // namespace

std::unique_ptr<Console> MakeSystemConsole() { return std::make_unique<PosixConsole>(); }

int ConsoleMain(const ConsoleProgram& program, int argc, char** argv) {
  // Skips the program's name. With argc at 0 there is none to skip, and starting at argv + 1 would
  // put the range's start past its end.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::unique_ptr<Console> console = MakeSystemConsole();
  return RunConsoleProgram(program, args, *console);
}

}  // namespace cli

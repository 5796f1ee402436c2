// Copies standard input to standard output line by line, each line led by the time it was
// read, in milliseconds of CLOCK_MONOTONIC_RAW: the clock behind Wine's GetTickCount64, so
// that the guest can tell which of the emulator's reports came after a tick a Windows
// program printed. With --now it prints the current time alone.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

std::string Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%01ld",
                static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000,
                (ts.tv_nsec / 100'000) % 10);
  return text;
}

bool WriteAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--now") == 0) return WriteAll(Now() + "\n") ? 0 : 1;
  // Unbuffered reads: a line is stamped as soon as it is there, not when a buffer fills.
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    const std::string stamp = Now();
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      if (!WriteAll(stamp + " " + pending.substr(start, end - start + 1))) return 1;
    pending.erase(0, start);
  }
  if (!pending.empty()) WriteAll(Now() + " " + pending + "\n");
  return 0;
}

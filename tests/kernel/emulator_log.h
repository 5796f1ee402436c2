// Reads what uhid-device-emulator logged and compares it with what a case should have sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kernel_test {

struct LoggedReport {
  std::string mode;  // "application" or "bootloader"
  std::string kind;  // "entry", "data#N" or "other"
  unsigned id = 0;
  std::size_t length = 0;
  bool accepted = false;
  std::vector<std::uint8_t> bytes;
};

struct EmulatorLog {
  std::vector<LoggedReport> reports;
  std::vector<std::string> events;  // "created mode=... pid=...", "destroyed", ...
};

// Nullopt when the file cannot be read or a line is malformed (the reason goes to `error`).
std::optional<EmulatorLog> ReadEmulatorLog(const std::string& path, std::string& error);

// One report the device should have received, in order.
struct ExpectedReport {
  std::string mode;
  std::vector<std::uint8_t> bytes;  // the whole report, report ID byte first
  bool accepted = true;
};

// Empty when the log holds exactly the expected reports, each once and in order; otherwise
// the first difference.
std::string CompareReports(const EmulatorLog& log, const std::vector<ExpectedReport>& expected);

}  // namespace kernel_test

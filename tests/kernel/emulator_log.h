// Reads what uhid-device-emulator logged and compares it with what a case should have sent.
#pragma once

#include <array>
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

// The bytes a program sends, as the device should log them: the entry report (ID 8, the
// guard, zeros) and the data report of one 40-byte record of the image (the lead byte, the
// record, zeros), each at the given length with its report ID byte.
std::vector<std::uint8_t> EntryReportBytes(std::size_t length,
                                           const std::array<std::uint8_t, 3>& guard);
std::vector<std::uint8_t> DataReportBytes(std::size_t length, std::uint8_t lead,
                                          const std::vector<std::uint8_t>& image,
                                          std::size_t record);

// Empty when the log holds exactly the expected reports, each once and in order; otherwise
// the first difference.
std::string CompareReports(const EmulatorLog& log, const std::vector<ExpectedReport>& expected);

}  // namespace kernel_test

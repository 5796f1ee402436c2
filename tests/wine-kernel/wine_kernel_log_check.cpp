// Compares what uhid-device-emulator logged in a case of the Wine kernel test with what the
// program should have sent, report by report: the entry report (ID 8, the program's guard,
// zeros, at the application mode's length) and the data reports (the lead byte, one 40-byte
// record of the image, zeros, at the bootloader's length), each accepted or refused as the
// case says, in order and nothing else.
//
//   wine-kernel-log-check --log=PATH --image=PATH --program=zuzev|orvex --expect=LIST [--cut]
//
// LIST is comma-separated: "entry", "N" (record N, accepted), "N!" (record N, refused) and
// "A-B" (records A to B, accepted); records count from 0. With --cut the log must hold a
// strict start of LIST with at least one data report: a transfer stopped part way.
// Prints one line and exits 0 when the log matches, 1 when it does not, 2 on bad arguments.
#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device_settings.h"
#include "tests/kernel/emulator_log.h"

namespace {

constexpr std::size_t kRecordBytes = 40;
// Report lengths with the report ID byte: what Wine must compute from the emulator's report
// descriptors (64 payload bytes in application mode; 64 or 100 in bootloader mode).
constexpr std::size_t kEntryLength = 65;

struct Program {
  std::string_view name;
  std::array<std::uint8_t, 3> guard;
  std::uint8_t dataLead;
  std::size_t dataLength;
};

constexpr Program kPrograms[] = {
    {"zuzev", device_settings::kZuzevEntryGuard, 0x00, 65},
    {"orvex", device_settings::kOrvexUpdateEntryGuard, 0x40, 101},
};

struct Args {
  std::string log, image, expect;
  const Program* program = nullptr;
  bool cut = false;
};

std::optional<Args> ParseArgs(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto eq = arg.find('=');
    const std::string_view key = arg.substr(0, eq);
    const std::string value(eq == std::string_view::npos ? "" : arg.substr(eq + 1));
    if (key == "--log") {
      a.log = value;
    } else if (key == "--image") {
      a.image = value;
    } else if (key == "--expect") {
      a.expect = value;
    } else if (key == "--program") {
      for (const Program& p : kPrograms)
        if (p.name == value) a.program = &p;
      if (!a.program) return std::nullopt;
    } else if (key == "--cut") {
      a.cut = true;
    } else {
      return std::nullopt;
    }
  }
  if (a.log.empty() || a.image.empty() || a.expect.empty() || !a.program) return std::nullopt;
  return a;
}

std::optional<std::size_t> Number(std::string_view text) {
  if (text.empty() || text.size() > 7) return std::nullopt;
  std::size_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

std::vector<std::uint8_t> EntryReport(const Program& p) {
  return kernel_test::EntryReportBytes(kEntryLength, p.guard);
}

std::vector<std::uint8_t> DataReport(const Program& p, const std::vector<std::uint8_t>& image,
                                     std::size_t record) {
  return kernel_test::DataReportBytes(p.dataLength, p.dataLead, image, record);
}

// The reports LIST names, or nullopt (with the reason) for an item it cannot read.
std::optional<std::vector<kernel_test::ExpectedReport>> Expected(
    const Program& p, const std::vector<std::uint8_t>& image, std::string_view list,
    std::string& error) {
  const std::size_t records = image.size() / kRecordBytes;
  std::vector<kernel_test::ExpectedReport> out;
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (item == "entry") {
      out.push_back({"application", EntryReport(p), true});
      continue;
    }
    const bool refused = item.ends_with('!');
    if (refused) item.remove_suffix(1);
    const auto dash = item.find('-');
    const auto first = Number(item.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : Number(item.substr(dash + 1));
    if (!first || !last || *first > *last || *last >= records || (refused && *first != *last)) {
      error = "bad item '" + std::string(item) + "' for an image of " + std::to_string(records) +
              " records";
      return std::nullopt;
    }
    for (std::size_t k = *first; k <= *last; ++k)
      out.push_back({"bootloader", DataReport(p, image, k), !refused});
  }
  return out;
}

// The first byte in which the first differing report differs, when its bytes are what
// differs: the comparison shows only a report's first bytes.
std::string FirstByteDifference(const kernel_test::EmulatorLog& log,
                                const std::vector<kernel_test::ExpectedReport>& expected) {
  static constexpr char kDigits[] = "0123456789abcdef";
  auto hex = [](std::uint8_t b) { return std::string{kDigits[b >> 4], kDigits[b & 0xF]}; };
  for (std::size_t n = 0; n < expected.size() && n < log.reports.size(); ++n) {
    const auto& got = log.reports[n];
    const auto& want = expected[n];
    if (got.mode != want.mode) return {};
    for (std::size_t i = 0; i < got.bytes.size() && i < want.bytes.size(); ++i)
      if (got.bytes[i] != want.bytes[i])
        return "; byte " + std::to_string(i) + ": got " + hex(got.bytes[i]) + ", expected " +
               hex(want.bytes[i]);
    if (got.bytes.size() != want.bytes.size() || got.accepted != want.accepted) return {};
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = ParseArgs(argc, argv);
  if (!args) {
    std::cerr << "usage: wine-kernel-log-check --log=PATH --image=PATH --program=zuzev|orvex "
                 "--expect=LIST [--cut]\n";
    return 2;
  }
  std::ifstream in(args->image, std::ios::binary);
  const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in), {}};
  if (!in.eof() && !in) {
    std::cout << "cannot read the image " << args->image << "\n";
    return 2;
  }
  std::string error;
  auto expected = Expected(*args->program, image, args->expect, error);
  if (!expected) {
    std::cout << error << "\n";
    return 2;
  }
  const auto log = kernel_test::ReadEmulatorLog(args->log, error);
  if (!log) {
    std::cout << "the log differs: " << error << "\n";
    return 1;
  }
  const std::size_t got = log->reports.size();
  if (args->cut) {
    std::size_t data = 0;
    for (const auto& r : log->reports) data += r.mode == "bootloader" ? 1u : 0u;
    if (data == 0 || got >= expected->size()) {
      std::cout << "the log differs: " << got << " reports (" << data
                << " in bootloader mode), expected a transfer stopped part way, fewer than "
                << expected->size() << "\n";
      return 1;
    }
    expected->resize(got);
  }
  if (const auto difference = kernel_test::CompareReports(*log, *expected); !difference.empty()) {
    std::cout << "the log differs: " << difference << FirstByteDifference(*log, *expected) << "\n";
    return 1;
  }
  std::cout << "the log matches: " << got << " reports\n";
  return 0;
}

/*
 * Turns the emulated device's text log into events and reports, then checks the reports against an
 * expected sequence. ReadEmulatorLog sorts lines by their first word and hands report lines to
 * ParseReport, which relies on Field and ParseHex and rejects a line if any part fails.
 * CompareReports walks both sequences in step and describes the first mismatch. The two builders
 * at the end produce the byte images that callers put into that expected sequence. No state is
 * kept between calls.
 */
#include "tests/kernel/emulator_log.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kernel_test {
namespace {

// Returns what follows "key=": "len=65" with key "len" gives "65". "len=" gives an empty string,
// not nullopt. The size test must precede the index into the token.
std::optional<std::string> Field(std::string_view token, std::string_view key) {
  if (!token.starts_with(key) || token.size() <= key.size() || token[key.size()] != '=')
    return std::nullopt;
  return std::string(token.substr(key.size() + 1));
}

// Accepts lower-case digits only; an odd length or any other character rejects the whole text.
// Empty text gives an empty vector.
std::optional<std::vector<std::uint8_t>> ParseHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = nibble(text[i]);
    const int lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return bytes;
}

// "report mode=M kind=K id=0xII len=N accepted|rejected HEX"
std::optional<LoggedReport> ParseReport(const std::string& line) {
  std::istringstream in(line);
  std::string word, mode, kind, id, len, verdict, hex;
  in >> word >> mode >> kind >> id >> len >> verdict >> hex;
  LoggedReport r;
  const auto m = Field(mode, "mode");
  const auto k = Field(kind, "kind");
  const auto i = Field(id, "id");
  const auto l = Field(len, "len");
  // Words missing from a short line stay empty, so they fail here as absent fields or an unknown
  // verdict.
  if (!m || !k || !i || !l || (verdict != "accepted" && verdict != "rejected")) return std::nullopt;
  r.mode = *m;
  r.kind = *k;
  r.accepted = verdict == "accepted";
  try {
    // Base 16 accepts the "0x" prefix. An empty or non-numeric value makes stoul throw, which the
    // catch turns into a malformed line.
    r.id = static_cast<unsigned>(std::stoul(*i, nullptr, 16));
    r.length = std::stoul(*l);
  } catch (...) {
    return std::nullopt;
  }
  const auto bytes = ParseHex(hex);
  // The stated length must match the decoded bytes, so a truncated dump is caught here.
  if (!bytes || bytes->size() != r.length) return std::nullopt;
  r.bytes = *bytes;
  return r;
}

// Shows at most the first 8 bytes but always the full count, so two long reports that differ later
// still print the same text.
std::string Describe(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xF]);
  }
  if (bytes.size() > 8) out += "...";
  return out + " (" + std::to_string(bytes.size()) + " bytes)";
}

}  // namespace

std::optional<EmulatorLog> ReadEmulatorLog(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  EmulatorLog log;
  std::string line;
  while (std::getline(in, line)) {
    // Lines starting with neither word are skipped without an error.
    if (line.starts_with("event ")) {
      log.events.push_back(line.substr(6));
    } else if (line.starts_with("report ")) {
      auto report = ParseReport(line);
      if (!report) {
        error = "malformed log line: " + line.substr(0, 80);
        return std::nullopt;
      }
      log.reports.push_back(std::move(*report));
    }
  }
  return log;
}

std::string CompareReports(const EmulatorLog& log, const std::vector<ExpectedReport>& expected) {
  // Runs to the longer of the two lists, so both missing and extra reports are found: 3 logged
  // against 2 expected gives "report 3: unexpected ...". The two bounds checks must come before
  // either list is indexed at n.
  for (std::size_t n = 0; n < expected.size() || n < log.reports.size(); ++n) {
    const std::string at = "report " + std::to_string(n + 1) + ": ";
    if (n >= log.reports.size())
      return at + "missing, expected " + expected[n].mode + " " + Describe(expected[n].bytes);
    const LoggedReport& got = log.reports[n];
    if (n >= expected.size()) return at + "unexpected " + got.mode + " " + Describe(got.bytes);
    const ExpectedReport& want = expected[n];
    // The mode is compared before the bytes and the verdict, so a report sent in the wrong mode is
    // named as such. The logged kind and ID are not compared.
    if (got.mode != want.mode) return at + "in " + got.mode + " mode, expected " + want.mode;
    if (got.bytes != want.bytes)
      return at + "got " + Describe(got.bytes) + ", expected " + Describe(want.bytes);
    if (got.accepted != want.accepted)
      return at + (got.accepted ? "accepted" : "rejected") + " but expected otherwise";
  }
  return {};
}

// `length` must be at least 4, for the ID and the three guard bytes.
std::vector<std::uint8_t> EntryReportBytes(std::size_t length,
                                           const std::array<std::uint8_t, 3>& guard) {
  std::vector<std::uint8_t> r(length, 0);
  r[0] = 8;
  std::copy(guard.begin(), guard.end(), r.begin() + 1);
  return r;
}

// `record` counts from 0 and must lie wholly inside the image: record 2 covers image bytes 80 to
// 119. `length` must be at least 41.
std::vector<std::uint8_t> DataReportBytes(std::size_t length, std::uint8_t lead,
                                          const std::vector<std::uint8_t>& image,
                                          std::size_t record) {
  constexpr std::size_t kRecordBytes = 40;
  std::vector<std::uint8_t> r(length, 0);
  r[0] = lead;
  const auto from = image.begin() + static_cast<std::ptrdiff_t>(record * kRecordBytes);
  std::copy(from, from + kRecordBytes, r.begin() + 1);
  return r;
}

}  // namespace kernel_test

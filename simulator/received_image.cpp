/*
 * Keeps what a device received of an update and compares the accepted records with the image.
 * Data() collects them in run_, which a refusal empties; a run as long as the image moves to
 * lastWholeRun_, which Matches() compares and Lines() puts into words. A record is collected
 * whatever it holds, so wrong bytes show only in the comparison.
 */
#include "simulator/received_image.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>

namespace sim {

std::string ReportBytes(std::span<const std::uint8_t> report) {
  const auto lastNonzero = std::find_if(report.rbegin(), report.rend(), [](auto b) { return b; });
  // The distance from the reverse end counts the bytes up to and including the last nonzero one:
  // 08 7E 00 00 gives 2, and an all-zero report gives 0.
  const std::size_t shown = static_cast<std::size_t>(report.rend() - lastNonzero);
  std::string text;
  char pair[4];
  for (std::size_t i = 0; i < shown; ++i) {
    std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", report[i]);
    text += pair;
  }
  if (shown == 0) text = "all zero";
  if (shown > 0 && shown < report.size())
    text += ", then " + std::to_string(report.size() - shown) + " zero bytes";
  return text + " (" + std::to_string(report.size()) + " bytes)";
}

std::optional<std::vector<std::uint8_t>> ReadImageFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return std::nullopt;
  return bytes;
}

ReceivedImage::ReceivedImage(std::vector<std::uint8_t> image, std::string name)
    : image_(std::move(image)), name_(std::move(name)) {}

void ReceivedImage::Entry(std::span<const std::uint8_t> report) {
  if (entry_.empty()) entry_.assign(report.begin(), report.end());
}

void ReceivedImage::Data(std::span<const std::uint8_t> report, bool accepted) {
  // Refused reports count here too, and may be the first or last one shown.
  if (dataReports_++ == 0) firstData_.assign(report.begin(), report.end());
  lastData_.assign(report.begin(), report.end());
  if (!accepted) {
    ++refused_;
    run_.clear();
    return;
  }
  // Skips the report ID in byte 0; the min keeps an empty report from being cut past its end.
  const auto record = report.subspan(std::min<std::size_t>(1, report.size()));
  // Of a 65-byte report, 64 bytes follow the ID and the first 40 are kept. A shorter record stays
  // short and fails the comparison in Matches().
  const auto kept = record.first(std::min(kRecordBytes, record.size()));
  run_.emplace_back(kept.begin(), kept.end());
  if (run_.size() == Records()) {
    lastWholeRun_ = std::move(run_);
    run_.clear();
  }
}

bool ReceivedImage::Matches() const {
  if (lastWholeRun_.size() != Records() || Records() == 0) return false;
  for (std::size_t k = 0; k < Records(); ++k) {
    // Record 2 starts at byte 80. Bytes after the last whole record are not compared: an image of
    // 90 bytes has 2 records.
    const auto begin = image_.begin() + static_cast<std::ptrdiff_t>(k * kRecordBytes);
    if (!std::equal(lastWholeRun_[k].begin(), lastWholeRun_[k].end(), begin, begin + kRecordBytes))
      return false;
  }
  return true;
}

std::vector<std::string> ReceivedImage::Lines() const {
  std::vector<std::string> lines;
  lines.push_back("entry report:      " + (entry_.empty() ? "none" : ReportBytes(entry_)));
  lines.push_back("first data report: " + (firstData_.empty() ? "none" : ReportBytes(firstData_)));
  lines.push_back("last data report:  " + (lastData_.empty() ? "none" : ReportBytes(lastData_)));
  std::string verdict = "image " + name_ + ": " + std::to_string(dataReports_) + " data reports (" +
                        std::to_string(refused_) + " refused); ";
  if (Records() == 0) {
    verdict += "the image holds no whole record";
  } else if (lastWholeRun_.empty()) {
    verdict += "the bootloader did not take all " + std::to_string(Records()) + " records in a row";
  } else if (Matches()) {
    verdict += "its " + std::to_string(Records()) + " records arrived whole and in order";
  } else {
    verdict += "the " + std::to_string(Records()) + " records taken are NOT the image's";
  }
  lines.push_back(verdict);
  return lines;
}

}  // namespace sim

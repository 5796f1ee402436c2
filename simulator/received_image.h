// What a device received of an update, the way the simulated run and the uhid emulator show
// it: the entry report, the first and the last data report, byte by byte, and whether the
// bootloader took the image that was meant, whole and in order. Plain C++, like the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

// A report's bytes in hex up to its last nonzero one, then how many zeros follow:
// "08 7E 81 3C, then 61 zero bytes (65 bytes)".
std::string ReportBytes(std::span<const std::uint8_t> report);

// The whole file, or nullopt when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadImageFile(const std::filesystem::path& path);

class ReceivedImage {
 public:
  static constexpr std::size_t kRecordBytes = 40;

  // The image the device is meant to get, and a name for it in the lines.
  ReceivedImage(std::vector<std::uint8_t> image, std::string name);

  std::size_t Records() const { return image_.size() / kRecordBytes; }
  void Entry(std::span<const std::uint8_t> report);
  // A data report as the bootloader answered it; a refused one starts the image over, as the
  // bootloader does.
  void Data(std::span<const std::uint8_t> report, bool accepted);
  // The bootloader has taken every record of the image, in a row, at least once.
  bool Complete() const { return Records() > 0 && lastWholeRun_.size() == Records(); }
  // Whether those records are the image's, in order; false until Complete().
  bool Matches() const;
  // The lines to show: the entry report, the first and last data report, the verdict.
  std::vector<std::string> Lines() const;

 private:
  std::vector<std::uint8_t> image_;
  std::string name_;
  std::vector<std::uint8_t> entry_;
  std::vector<std::uint8_t> firstData_;
  std::vector<std::uint8_t> lastData_;
  std::size_t dataReports_ = 0;
  std::size_t refused_ = 0;
  // The records of the accepted data reports since the last refusal, as the bootloader counts.
  std::vector<std::vector<std::uint8_t>> run_;
  std::vector<std::vector<std::uint8_t>> lastWholeRun_;
};

}  // namespace sim

// The firmware image: a raw file next to the program. A click takes one snapshot of it, and
// every report of that run, on every attempt, is built from those bytes: what happens to the
// file afterwards changes nothing the device receives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "update_protocol/outcome.h"
#include "update_protocol/reports.h"

namespace update_protocol {

// The counting pass makes F + 1 reads for F full records and keeps the count in 16 signed
// bits, so an image holds at most 32,766 records and a 39-byte tail: 1,310,679 bytes.
constexpr std::int32_t kLargestRecordCount = 32767;
constexpr std::size_t kLargestImageBytes =
    (kLargestRecordCount - 1) * kRecordBytes + (kRecordBytes - 1);

// The program's folder followed by the file name, whose leading backslash stands for the
// folder separator of the system the program runs on.
std::filesystem::path ImagePath(const std::filesystem::path& programFolder,
                                std::string_view imageFileName);

// The bytes of the image as they were when the snapshot was taken.
class FirmwareImage {
 public:
  explicit FirmwareImage(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::size_t FullRecords() const { return bytes_.size() / kRecordBytes; }
  // What the counting pass yields: one read per full record and the short read that ends it.
  std::int16_t RecordCount() const;
  // Record k, bytes 40k to 40k + 39; k < FullRecords().
  std::span<const std::uint8_t, kRecordBytes> Record(std::size_t k) const;
  std::span<const std::uint8_t> Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A snapshot holds either the image, with at least one full record, or why there is none.
class ImageSnapshot {
 public:
  explicit ImageSnapshot(FirmwareImage image) : taken_(std::move(image)) {}
  explicit ImageSnapshot(TransferOutcome refused) : taken_(refused) {}

  // Null when the image cannot be used.
  const FirmwareImage* Image() const { return std::get_if<FirmwareImage>(&taken_); }
  // Done when there is an image.
  TransferOutcome Problem() const;

 private:
  std::variant<FirmwareImage, TransferOutcome> taken_;
};

// Reads the image whole, once. A missing image is created empty first (and then has no full
// record); only a regular file is read, so a FIFO, socket or device node is refused without
// waiting; nothing is ever written to an existing file.
ImageSnapshot TakeImageSnapshot(const std::filesystem::path& image);

// The streaming pass over a snapshot: full records in order; the tail that makes no full
// record is never yielded.
class RecordStream {
 public:
  explicit RecordStream(const FirmwareImage& image) : image_(image) {}
  bool Next(FirmwareRecord& record);

 private:
  const FirmwareImage& image_;
  std::size_t next_ = 0;
};

}  // namespace update_protocol

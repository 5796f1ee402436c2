#include "update_protocol/firmware_image.h"

#include <algorithm>

#include "base/file_snapshot.h"

namespace update_protocol {
namespace {

ImageProblem ProblemOf(base::SnapshotStatus status) {
  switch (status) {
    case base::SnapshotStatus::Ok:
      return ImageProblem::None;
    case base::SnapshotStatus::TooLarge:
      return ImageProblem::TooLong;
    case base::SnapshotStatus::NotFound:
    case base::SnapshotStatus::NotRegular:
    case base::SnapshotStatus::Failed:
      break;
  }
  return ImageProblem::Unreadable;
}

}  // namespace

std::filesystem::path ImagePath(const std::filesystem::path& programFolder,
                                std::string_view imageFileName) {
  if (imageFileName.starts_with('\\')) imageFileName.remove_prefix(1);
  return programFolder / std::filesystem::path(imageFileName);
}

std::int16_t FirmwareImage::RecordCount() const {
  return static_cast<std::int16_t>(std::min<std::size_t>(FullRecords() + 1, kLargestRecordCount));
}

std::span<const std::uint8_t, kRecordBytes> FirmwareImage::Record(std::size_t k) const {
  return std::span<const std::uint8_t, kRecordBytes>(bytes_.data() + k * kRecordBytes,
                                                     kRecordBytes);
}

ImageSnapshot TakeImageSnapshot(const std::filesystem::path& image) {
  base::FileSnapshot read = base::ReadRegularFile(image, kLargestImageBytes);
  if (read.status == base::SnapshotStatus::NotFound) {
    // A missing image is created empty, as the user may then put the firmware there. Only
    // what this call created is read back: a name that exists by now is not ours to trust.
    if (!base::CreateEmptyFile(image)) return {ImageProblem::Unreadable, std::nullopt};
    read = base::ReadRegularFile(image, kLargestImageBytes);
  }
  const ImageProblem problem = ProblemOf(read.status);
  if (problem != ImageProblem::None) return {problem, std::nullopt};
  if (read.bytes.size() < kRecordBytes) return {ImageProblem::NoFullRecord, std::nullopt};
  return {ImageProblem::None, FirmwareImage(std::move(read.bytes))};
}

bool RecordStream::Next(FirmwareRecord& record) {
  if (next_ >= image_.FullRecords()) return false;
  const auto bytes = image_.Record(next_++);
  std::copy(bytes.begin(), bytes.end(), record.begin());
  return true;
}

}  // namespace update_protocol

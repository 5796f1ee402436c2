#include "update_protocol/firmware_image.h"

#include <algorithm>

#include "base/file_snapshot.h"

namespace update_protocol {
namespace {

// What a file that could not be read whole means for the update.
TransferOutcome RefusalOf(base::SnapshotStatus status) {
  return status == base::SnapshotStatus::TooLarge ? TransferOutcome::ImageTooLong
                                                  : TransferOutcome::ImageUnreadable;
}

}  // namespace

std::filesystem::path ImagePath(const std::filesystem::path& programFolder,
                                std::string_view imageFileName) {
  // No folder is not the working folder: an image lying there would be somebody else's.
  if (programFolder.empty()) return {};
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

TransferOutcome ImageSnapshot::Problem() const {
  const TransferOutcome* refused = std::get_if<TransferOutcome>(&taken_);
  return refused != nullptr ? *refused : TransferOutcome::Done;
}

ImageSnapshot TakeImageSnapshot(const std::filesystem::path& image, MissingImage missing) {
  if (image.empty()) return ImageSnapshot(TransferOutcome::ImageUnreadable);
  base::FileSnapshot read = base::ReadRegularFile(image, kLargestImageBytes);
  if (read.status == base::SnapshotStatus::NotFound && missing == MissingImage::Refused)
    return ImageSnapshot(TransferOutcome::ImageMissing);
  if (read.status == base::SnapshotStatus::NotFound) {
    // A missing image is created empty, as the user may then put the firmware there. Only
    // what this call created is read back: a name that exists by now is not ours to trust.
    if (!base::CreateEmptyFile(image)) return ImageSnapshot(TransferOutcome::ImageUnreadable);
    read = base::ReadRegularFile(image, kLargestImageBytes);
  }
  if (read.status != base::SnapshotStatus::Ok)
    return ImageSnapshot(RefusalOf(read.status), read.systemError);
  if (read.bytes.size() < kRecordBytes) return ImageSnapshot(TransferOutcome::ImageNoFullRecord);
  return ImageSnapshot(FirmwareImage(std::move(read.bytes)));
}

bool RecordStream::Next(FirmwareRecord& record) {
  if (next_ >= image_.FullRecords()) return false;
  const auto bytes = image_.Record(next_++);
  std::copy(bytes.begin(), bytes.end(), record.begin());
  return true;
}

}  // namespace update_protocol

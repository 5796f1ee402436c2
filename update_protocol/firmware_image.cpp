#include "update_protocol/firmware_image.h"

namespace update_protocol {
namespace {

// Opens the image for raw reading; a missing file is created empty first. Nothing else is
// ever created or written, and a folder of that name is not an image.
std::optional<std::ifstream> OpenImage(const std::filesystem::path& image) {
  std::error_code error;
  const auto status = std::filesystem::status(image, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    std::ofstream created(image, std::ios::binary | std::ios::app);
    if (!created) return std::nullopt;
  } else if (error || status.type() == std::filesystem::file_type::directory) {
    return std::nullopt;
  }
  std::ifstream file(image, std::ios::binary);
  if (!file.is_open()) return std::nullopt;
  return file;
}

// One read of the next 40 bytes; true only for a whole record.
bool ReadRecord(std::ifstream& file, char* into) {
  file.read(into, static_cast<std::streamsize>(kRecordBytes));
  return file.gcount() == static_cast<std::streamsize>(kRecordBytes);
}

}  // namespace

std::filesystem::path ImagePath(const std::filesystem::path& programFolder,
                                std::string_view imageFileName) {
  if (imageFileName.starts_with('\\')) imageFileName.remove_prefix(1);
  return programFolder / std::filesystem::path(imageFileName);
}

RecordCount CountRecords(const std::filesystem::path& image) {
  std::optional<std::ifstream> file = OpenImage(image);
  if (!file) return {ImageProblem::Unreadable, 0};
  FirmwareRecord record{};
  std::int32_t reads = 0;
  for (;;) {
    if (reads == kLargestRecordCount) return {ImageProblem::TooLong, 0};
    ++reads;
    if (!ReadRecord(*file, reinterpret_cast<char*>(record.data()))) break;
  }
  if (file->bad()) return {ImageProblem::Unreadable, 0};
  const auto count = static_cast<std::int16_t>(reads);
  return {count == 1 ? ImageProblem::NoFullRecord : ImageProblem::None, count};
}

ImageProblem CheckImage(const std::filesystem::path& image) { return CountRecords(image).problem; }

std::optional<RecordStream> RecordStream::Open(const std::filesystem::path& image) {
  std::optional<std::ifstream> file = OpenImage(image);
  if (!file) return std::nullopt;
  return RecordStream(std::move(*file));
}

bool RecordStream::Next(FirmwareRecord& record) {
  return file_.is_open() && ReadRecord(file_, reinterpret_cast<char*>(record.data()));
}

}  // namespace update_protocol

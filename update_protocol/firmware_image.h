// The firmware image: a raw file next to the program, read in 40-byte records and never held
// in memory as a whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include "update_protocol/reports.h"

namespace update_protocol {

// The counting pass makes F + 1 reads for F full records and keeps the count in 16 signed
// bits, so an image holds at most 32,766 records: 1,310,679 bytes.
constexpr std::int32_t kLargestRecordCount = 32767;

enum class ImageProblem {
  None,
  NoFullRecord,  // empty, missing (now created empty) or shorter than one record
  TooLong,
  Unreadable,  // can be neither opened nor created, is a folder, or a read failed
};

// The program's folder followed by the file name, whose leading backslash stands for the
// folder separator of the system the program runs on.
std::filesystem::path ImagePath(const std::filesystem::path& programFolder,
                                std::string_view imageFileName);

struct RecordCount {
  ImageProblem problem = ImageProblem::None;
  std::int16_t reads = 0;  // F + 1; valid when problem is None or NoFullRecord
};

// Opens the image (creating it empty when it is missing), reads it in records to the first
// short read and closes it again.
RecordCount CountRecords(const std::filesystem::path& image);

// What a sequence checks before it touches the device: at least one full record, not too
// long, readable.
ImageProblem CheckImage(const std::filesystem::path& image);

// The streaming pass: full records in file order; the first short read ends it and its bytes
// are dropped. The file closes when the stream goes away, also when it stops early.
class RecordStream {
 public:
  static std::optional<RecordStream> Open(const std::filesystem::path& image);
  bool Next(FirmwareRecord& record);
  void Close() { file_.close(); }

 private:
  explicit RecordStream(std::ifstream file) : file_(std::move(file)) {}
  std::ifstream file_;
};

}  // namespace update_protocol

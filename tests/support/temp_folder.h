// A folder of the test's own under the system's temporary folder, removed afterwards.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace testing_support {

class TempFolder {
 public:
  TempFolder() : TempFolder(std::filesystem::temp_directory_path()) {}
  // A folder of the test's own under `under`, for a test that needs a file system of its kind.
  explicit TempFolder(const std::filesystem::path& under) {
    std::random_device seed;
    path_ = under / ("updater-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Bytes 0, 1, 2, ... (mod 251, so records differ from one another).
  std::filesystem::path WriteImage(const std::string& name, std::size_t bytes) const {
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    std::string chunk;
    chunk.reserve(bytes);
    for (std::size_t i = 0; i < bytes; ++i) chunk.push_back(static_cast<char>(i % 251));
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    out.close();
    Settle(file);
    return file;
  }

  // Written as a file that has stood a while: a file written within the snapshot's settle
  // time is held for the rest of it before it is taken, which would only slow a test down.
  static void Settle(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::last_write_time(
        file, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10), ignored);
  }

 private:
  std::filesystem::path path_;
};

// The byte at offset i of an image written by WriteImage.
inline std::uint8_t ImageByte(std::size_t i) { return static_cast<std::uint8_t>(i % 251); }

}  // namespace testing_support

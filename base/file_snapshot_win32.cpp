#include <windows.h>

#include "base/file_snapshot.h"

namespace base {
namespace {

class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE Get() const { return h_; }

 private:
  HANDLE h_;
};

// Reads up to `size` bytes; false on an error, `done` the count actually read.
bool ReadUpTo(HANDLE file, std::uint8_t* into, std::size_t size, std::size_t& done) {
  done = 0;
  while (done < size) {
    const std::size_t ask = size - done;
    const DWORD chunk = ask > 0x10000000 ? 0x10000000 : static_cast<DWORD>(ask);
    DWORD got = 0;
    if (!::ReadFile(file, into + done, chunk, &got, nullptr)) return false;
    if (got == 0) break;
    done += got;
  }
  return true;
}

}  // namespace

// Read sharing only: the open fails while anyone has the file open for writing, and nobody can
// open it for writing until it is closed again, so the bytes taken are the file as it stands.
FileSnapshot ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                             WriterCheck /*check*/) {
  FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return {error == ERROR_FILE_NOT_FOUND ? SnapshotStatus::NotFound : SnapshotStatus::Failed, {}};
  }
  if (::GetFileType(file.Get()) != FILE_TYPE_DISK) return {SnapshotStatus::NotRegular, {}};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.Get(), &info)) return {SnapshotStatus::Failed, {}};
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return {SnapshotStatus::NotRegular, {}};
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > maxBytes) return {SnapshotStatus::TooLarge, {}};

  FileSnapshot snapshot{SnapshotStatus::Ok,
                        std::vector<std::uint8_t>(static_cast<std::size_t>(size) + 1)};
  std::size_t got = 0;
  if (!ReadUpTo(file.Get(), snapshot.bytes.data(), snapshot.bytes.size(), got) || got != size)
    return {SnapshotStatus::Failed, {}};
  snapshot.bytes.resize(static_cast<std::size_t>(size));
  return snapshot;
}

bool CreateEmptyFile(const std::filesystem::path& path) {
  FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.Get() != INVALID_HANDLE_VALUE;
}

}  // namespace base

// Windows: the name made whole first, so that a device or pipe name is known before anything
// is opened; the file opened with no data access to learn what it is; only a regular disk
// file reopened for reading, with read sharing only; and what the handle says about the file
// compared before and after the read.
#include <windows.h>

#include <string>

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
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

FileSnapshot Refused(SnapshotStatus status) { return {status, {}, {}}; }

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

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.rfind(prefix, 0) == 0;
}

bool IsDriveLetterPath(const std::wstring& path, std::size_t at) {
  const wchar_t letter = path.size() > at ? path[at] : L'\0';
  return path.size() >= at + 3 &&
         ((letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z')) &&
         path[at + 1] == L':' && path[at + 2] == L'\\';
}

// The name as the system will open it, made absolute and given the \\?\ prefix, so that a
// path longer than MAX_PATH opens too; empty when it names no file on a disk: a device
// ("COM1", "NUL", "\\.\PhysicalDrive0", which the system makes "\\.\COM1" and so on) or a pipe
// ("\\.\pipe\name"). Opening one of those at all, even without data access, reaches its
// driver or connects to its server: the name alone decides.
std::wstring DiskFileName(const std::filesystem::path& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return {};
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    if (length > 32768) return {};
    full.resize(length);
  }
  if (IsDriveLetterPath(full, 0)) return L"\\\\?\\" + full;
  if (StartsWith(full, L"\\\\?\\")) {
    if (IsDriveLetterPath(full, 4) || StartsWith(full, L"\\\\?\\UNC\\")) return full;
    return {};
  }
  if (StartsWith(full, L"\\\\.\\")) return {};
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return {};
}

// What a handle says about the file: identity, size and last write.
struct FileState {
  BY_HANDLE_FILE_INFORMATION info{};

  bool SameAs(const FileState& other) const {
    const auto& a = info;
    const auto& b = other.info;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow &&
           a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow &&
           a.ftLastWriteTime.dwLowDateTime == b.ftLastWriteTime.dwLowDateTime &&
           a.ftLastWriteTime.dwHighDateTime == b.ftLastWriteTime.dwHighDateTime;
  }
  std::uint64_t Size() const {
    return (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  }
};

bool StateOf(HANDLE file, FileState& state) {
  return ::GetFileInformationByHandle(file, &state.info) != 0;
}

// A plain file on a disk: not a pipe or character device, not a folder, and not a link or
// junction, whose target could be any of those and is not known without opening it.
bool IsRegularDiskFile(HANDLE file, const FileState& state) {
  if (::GetFileType(file) != FILE_TYPE_DISK) return false;
  const DWORD attributes = state.info.dwFileAttributes;
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return false;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) return false;
    // A name surrogate (a symbolic link, a junction) leads elsewhere; other reparse points
    // (deduplicated or compressed files) are the file itself.
    if (tag.ReparseTag & 0x20000000) return false;
  }
  return true;
}

}  // namespace

// Read sharing only: the reopen fails while anyone has the file open for writing, and nobody
// can open it for writing until it is closed again. Writers that share modes do not stop (a
// process on the file server itself, some network redirectors' caches) change the size, the
// last write or the file itself, which are compared after the read.
FileSnapshot ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                             WriterCheck /*check*/, std::chrono::milliseconds /*settle*/) {
  const std::wstring name = DiskFileName(path);
  if (name.empty()) return Refused(SnapshotStatus::NotRegular);
  // No data access: what it is is learned without reading or writing anything, and a link
  // is looked at itself rather than followed.
  const FileHandle located(::CreateFileW(
      name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!located.Valid()) {
    const DWORD error = ::GetLastError();
    return Refused(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                       ? SnapshotStatus::NotFound
                       : SnapshotStatus::Failed);
  }
  FileState named;
  if (!StateOf(located.Get(), named)) return Refused(SnapshotStatus::Failed);
  if (!IsRegularDiskFile(located.Get(), named)) return Refused(SnapshotStatus::NotRegular);

  const FileHandle file(::ReOpenFile(located.Get(), GENERIC_READ, FILE_SHARE_READ, 0));
  if (!file.Valid()) return Refused(SnapshotStatus::Failed);
  FileState before;
  if (!StateOf(file.Get(), before) || !IsRegularDiskFile(file.Get(), before) ||
      before.info.nFileIndexHigh != named.info.nFileIndexHigh ||
      before.info.nFileIndexLow != named.info.nFileIndexLow)
    return Refused(SnapshotStatus::Failed);
  if (before.Size() > maxBytes) return Refused(SnapshotStatus::TooLarge);
  const auto size = static_cast<std::size_t>(before.Size());

  FileSnapshot snapshot{SnapshotStatus::Ok, std::vector<std::uint8_t>(size + 1)};
  std::size_t got = 0;
  if (!ReadUpTo(file.Get(), snapshot.bytes.data(), snapshot.bytes.size(), got) || got != size)
    return Refused(SnapshotStatus::Failed);
  snapshot.bytes.resize(size);
  FileState after;
  if (!StateOf(file.Get(), after) || !after.SameAs(before)) return Refused(SnapshotStatus::Failed);
  return snapshot;
}

bool CreateEmptyFile(const std::filesystem::path& path) {
  const std::wstring name = DiskFileName(path);
  if (name.empty()) return false;
  FileHandle file(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.Valid();
}

}  // namespace base

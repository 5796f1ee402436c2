#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_snapshot.h"
#include "base/posix/unique_fd.h"

namespace base {
namespace {

// Reads up to `size` bytes; the count actually read, or -1 on an error.
ssize_t ReadUpTo(int fd, std::uint8_t* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, into + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

FileSnapshot ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO with no writer, or a device node, must not wait. It changes
  // nothing for a regular file.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0)
    return {errno == ENOENT ? SnapshotStatus::NotFound : SnapshotStatus::Failed, {}};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return {SnapshotStatus::Failed, {}};
  if (!S_ISREG(info.st_mode)) return {SnapshotStatus::NotRegular, {}};
  if (info.st_size < 0) return {SnapshotStatus::Failed, {}};
  const auto size = static_cast<std::uintmax_t>(info.st_size);
  if (size > maxBytes) return {SnapshotStatus::TooLarge, {}};

  // One byte more than the size the file had when it was opened: a file that is shorter or
  // longer by the time it is read is being rewritten, and no consistent image can be taken.
  FileSnapshot snapshot{SnapshotStatus::Ok,
                        std::vector<std::uint8_t>(static_cast<std::size_t>(size) + 1)};
  const ssize_t got = ReadUpTo(fd.get(), snapshot.bytes.data(), snapshot.bytes.size());
  if (got < 0 || static_cast<std::uintmax_t>(got) != size) return {SnapshotStatus::Failed, {}};
  snapshot.bytes.resize(static_cast<std::size_t>(size));
  return snapshot;
}

bool CreateEmptyFile(const std::filesystem::path& path) {
  // O_EXCL fails on anything that exists, a link to nowhere included, so nothing outside the
  // folder is ever created through a link.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644));
  return fd.get() >= 0;
}

}  // namespace base

// Linux: O_PATH to look at what a name leads to without opening it, /proc/self/fd to open
// that very file, and read leases to know that nobody writes it meanwhile.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/file_snapshot.h"
#include "base/posix/unique_fd.h"

namespace base {
namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Reads up to `size` bytes from the start of the file; the count actually read, or -1 on an
// error.
ssize_t ReadUpTo(int fd, std::uint8_t* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, into + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// The whole file as `size` said, or nothing: one byte more is asked for, so a file that is
// shorter or longer by the time it is read is caught.
bool ReadExactly(int fd, std::size_t size, std::vector<std::uint8_t>& bytes) {
  bytes.assign(size + 1, 0);
  const ssize_t got = ReadUpTo(fd, bytes.data(), bytes.size());
  if (got < 0 || static_cast<std::size_t>(got) != size) return false;
  bytes.resize(size);
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The same file, neither resized nor written nor touched in its metadata.
bool Unchanged(const struct stat& a, const struct stat& b) {
  return SameFile(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Opens the file behind an O_PATH descriptor for reading. Through /proc/self/fd it is that
// very file, whatever the name leads to by now; without /proc the name is opened once more
// and the caller compares the two. O_NONBLOCK: should the name have become a FIFO or a
// device node meanwhile, the open must not wait.
UniqueFd ReopenForReading(int located, const std::filesystem::path& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(located);
  UniqueFd fd(::open(self.c_str(), kReadFlags));
  if (!fd.valid() && errno == ENOENT) fd = UniqueFd(::open(path.c_str(), kReadFlags));
  return fd;
}

enum class Lease { Held, WriterOpen, Unavailable };

// A read lease on the open file: the system refuses it while anyone has the file open for
// writing, and breaks it when anyone opens it for writing or truncates it.
Lease TakeReadLease(int fd) {
  // A broken lease signals its owner, with SIGIO by default, which ends a program. It is taken
  // with SIGURG, ignored unless handled, and then left without an owner, so that nothing is
  // signalled at all: whether it still stands is asked after the read instead.
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return Lease::Unavailable;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0)
    return errno == EAGAIN ? Lease::WriterOpen : Lease::Unavailable;
  ::fcntl(fd, F_SETOWN, 0);
  return Lease::Held;
}

bool LeaseStillHeld(int fd) { return ::fcntl(fd, F_GETLEASE) == F_RDLCK; }

FileSnapshot Refused(SnapshotStatus status) { return {status, {}}; }

}  // namespace

FileSnapshot ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                             WriterCheck check) {
  // O_PATH opens nothing: a device node's driver, a FIFO's writer or a serial line never
  // learns that the name was looked at.
  const UniqueFd located(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!located.valid())
    return Refused(errno == ENOENT ? SnapshotStatus::NotFound : SnapshotStatus::Failed);
  struct stat named {};
  if (::fstat(located.get(), &named) != 0) return Refused(SnapshotStatus::Failed);
  if (!S_ISREG(named.st_mode)) return Refused(SnapshotStatus::NotRegular);

  const UniqueFd fd = ReopenForReading(located.get(), path);
  if (!fd.valid()) return Refused(SnapshotStatus::Failed);
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0 || !SameFile(named, before))
    return Refused(SnapshotStatus::Failed);
  if (before.st_size < 0) return Refused(SnapshotStatus::Failed);
  if (static_cast<std::uintmax_t>(before.st_size) > maxBytes)
    return Refused(SnapshotStatus::TooLarge);
  const auto size = static_cast<std::size_t>(before.st_size);

  const Lease lease =
      check == WriterCheck::LeaseOrTwoReads ? TakeReadLease(fd.get()) : Lease::Unavailable;
  if (lease == Lease::WriterOpen) return Refused(SnapshotStatus::Failed);
  FileSnapshot snapshot{SnapshotStatus::Ok, {}};
  if (!ReadExactly(fd.get(), size, snapshot.bytes)) return Refused(SnapshotStatus::Failed);
  if (lease == Lease::Held) {
    if (!LeaseStillHeld(fd.get())) return Refused(SnapshotStatus::Failed);
  } else {
    std::vector<std::uint8_t> again;
    if (!ReadExactly(fd.get(), size, again) || again != snapshot.bytes)
      return Refused(SnapshotStatus::Failed);
  }
  struct stat after {};
  if (::fstat(fd.get(), &after) != 0 || !Unchanged(before, after))
    return Refused(SnapshotStatus::Failed);
  // Closing the descriptor gives the lease up, and a writer waiting for it goes on.
  return snapshot;
}

bool CreateEmptyFile(const std::filesystem::path& path) {
  // O_EXCL fails on anything that exists, a link to nowhere included, so nothing outside the
  // folder is ever created through a link.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644));
  return fd.valid();
}

}  // namespace base

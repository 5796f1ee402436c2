// Linux: O_PATH to look at what a name leads to without opening it, /proc/self/fd to open
// that very file, a read lease where the file system makes one mean something, and inotify
// with two reads a settle time apart where it does not.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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

// The name of the open file itself, whatever its name leads to by now.
std::string SelfName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Opens the file behind an O_PATH descriptor for reading, through /proc/self/fd: that very
// file, or nothing. O_NONBLOCK all the same: should it somehow not be a regular file, the
// open must not wait.
UniqueFd ReopenForReading(int located) {
  return UniqueFd(::open(SelfName(located).c_str(), kReadFlags));
}

// What the file system says about who may write the file meanwhile.
enum class Writers {
  // Only this kernel's own open files, which a lease sees: local disk file systems and tmpfs.
  SeenByALease,
  // Nobody: sysfs files change only as the kernel's own state does (a device's report
  // descriptor is read from there), so two reads that agree are enough, with no time to wait.
  KernelOnly,
  // Anyone, unseen by a lease: an overlay's merged file can be written through a mapping with
  // no writer left on the inode the lease looks at; FUSE, NFS, SMB and 9p files are written
  // elsewhere; and a file system not known here is not trusted either.
  Unknown,
};

Writers WritersOn(int fd) {
  struct statfs where {};
  if (::fstatfs(fd, &where) != 0) return Writers::Unknown;
  switch (static_cast<unsigned long>(where.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0xF2F52010:  // F2FS
    case 0xCA451A4E:  // bcachefs
    case 0x01021994:  // tmpfs
      return Writers::SeenByALease;
    case 0x62656572:  // sysfs
      return Writers::KernelOnly;
    default:
      return Writers::Unknown;
  }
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

FileSnapshot Refused(SnapshotStatus status) { return {status, {}, {}}; }

// How long ago the file's contents last changed: every write moves its modification time.
std::chrono::nanoseconds SinceLastWrite(const struct stat& status) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto at = [](const timespec& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  return at(now) - at(status.st_mtim);
}

// Under a lease any writer that opens the file breaks it. One that writes in pieces, each in
// an open and a close of its own, may sit between two of them when the lease is taken: a file
// written within the settle time is held under the lease for the rest of it, and taken only if
// no writer came meanwhile (its open breaks the lease).
FileSnapshot ReadUnderLease(int fd, std::size_t size, const struct stat& before,
                            std::chrono::milliseconds settle) {
  FileSnapshot snapshot{SnapshotStatus::Ok, {}};
  if (!ReadExactly(fd, size, snapshot.bytes) || !LeaseStillHeld(fd))
    return Refused(SnapshotStatus::Failed);
  struct stat after {};
  if (::fstat(fd, &after) != 0 || !Unchanged(before, after)) return Refused(SnapshotStatus::Failed);
  const std::chrono::nanoseconds quiet = SinceLastWrite(after);
  if (quiet < settle) {
    // A clock set back makes the file look younger, never older: the wait stays bounded.
    const auto rest = std::min<std::chrono::nanoseconds>(settle - quiet, settle);
    const timespec pause{static_cast<time_t>(rest.count() / 1'000'000'000),
                         static_cast<long>(rest.count() % 1'000'000'000)};
    timespec left = pause;
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    struct stat later {};
    if (!LeaseStillHeld(fd) || ::fstat(fd, &later) != 0 || !Unchanged(before, later))
      return Refused(SnapshotStatus::Failed);
  }
  // Closing the descriptor gives the lease up, and a writer waiting for it goes on.
  return snapshot;
}

// Every way a writer shows itself to inotify; a queue overflow or a lost watch is heard too.
constexpr std::uint32_t kChanges =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;

// Waits the settle time on the watch; false as soon as anything is heard, or if it cannot be
// waited on.
bool QuietFor(int watch, std::chrono::milliseconds settle) {
  const auto end = std::chrono::steady_clock::now() + settle;
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd heard{watch, POLLIN, 0};
    const int n = ::poll(&heard, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (n < 0 && errno == EINTR) continue;
    if (n != 0) return false;
    if (left.count() <= 0) return true;
  }
}

bool NothingHeard(int watch) {
  char event[sizeof(inotify_event) + 256];
  return ::read(watch, event, sizeof event) < 0 && errno == EAGAIN;
}

// Without a lease nothing keeps a writer out, so the file must be seen to stand still: no
// change heard, nothing in its status moved and the same bytes read twice, a settle time
// apart. A writer through a shared mapping sends no event and, on tmpfs, moves no time
// either; only its bytes can give it away, and only if it writes during the wait.
FileSnapshot ReadWhileWatched(int fd, std::size_t size, std::chrono::milliseconds settle) {
  const UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!watch.valid() || ::inotify_add_watch(watch.get(), SelfName(fd).c_str(), kChanges) < 0)
    return Refused(SnapshotStatus::Failed);
  struct stat from {};
  if (::fstat(fd, &from) != 0 || from.st_size != static_cast<off_t>(size))
    return Refused(SnapshotStatus::Failed);
  FileSnapshot snapshot{SnapshotStatus::Ok, {}};
  if (!ReadExactly(fd, size, snapshot.bytes) || !QuietFor(watch.get(), settle))
    return Refused(SnapshotStatus::Failed);
  std::vector<std::uint8_t> again;
  if (!ReadExactly(fd, size, again) || again != snapshot.bytes)
    return Refused(SnapshotStatus::Failed);
  struct stat after {};
  if (::fstat(fd, &after) != 0 || !Unchanged(from, after) || !NothingHeard(watch.get()))
    return Refused(SnapshotStatus::Failed);
  return snapshot;
}

}  // namespace

FileSnapshot ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                             WriterCheck check, std::chrono::milliseconds settle) {
  // O_PATH opens nothing: a device node's driver, a FIFO's writer or a serial line never
  // learns that the name was looked at.
  const UniqueFd located(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!located.valid()) {
    const int error = errno;
    FileSnapshot refused =
        Refused(error == ENOENT ? SnapshotStatus::NotFound : SnapshotStatus::Failed);
    refused.systemError = std::error_code(error, std::generic_category());
    return refused;
  }
  struct stat named {};
  if (::fstat(located.get(), &named) != 0) return Refused(SnapshotStatus::Failed);
  if (!S_ISREG(named.st_mode)) return Refused(SnapshotStatus::NotRegular);

  const UniqueFd fd = ReopenForReading(located.get());
  if (!fd.valid()) return Refused(SnapshotStatus::Failed);
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0 || !SameFile(named, before) || !S_ISREG(before.st_mode))
    return Refused(SnapshotStatus::Failed);
  if (before.st_size < 0) return Refused(SnapshotStatus::Failed);
  if (static_cast<std::uintmax_t>(before.st_size) > maxBytes)
    return Refused(SnapshotStatus::TooLarge);
  const auto size = static_cast<std::size_t>(before.st_size);

  const Writers writers = WritersOn(fd.get());
  if (writers == Writers::KernelOnly) return ReadWhileWatched(fd.get(), size, {});
  if (check == WriterCheck::LeaseOrWatchedReads && writers == Writers::SeenByALease) {
    switch (TakeReadLease(fd.get())) {
      case Lease::WriterOpen:
        return Refused(SnapshotStatus::Failed);
      case Lease::Held:
        return ReadUnderLease(fd.get(), size, before, settle);
      case Lease::Unavailable:
        break;
    }
  }
  return ReadWhileWatched(fd.get(), size, settle);
}

bool CreateEmptyFile(const std::filesystem::path& path) {
  // O_EXCL fails on anything that exists, a link to nowhere included, so nothing outside the
  // folder is ever created through a link.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644));
  return fd.valid();
}

}  // namespace base

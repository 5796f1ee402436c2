// Reading a small file whole, as it is at one moment, without ever blocking on something that
// is not a file: a FIFO, a socket or a device node behind the name is refused at once, and
// never opened for reading. A file that someone is writing is refused rather than read half
// old and half new.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

namespace base {

enum class SnapshotStatus {
  Ok,
  NotFound,    // nothing of that name (a dangling link included)
  NotRegular,  // a folder, FIFO, socket or device node, after following links
  TooLarge,    // more than the caller's limit; the rest is never read
  Failed,      // no access, a read error, open for writing, or it changed while it was read
};

struct FileSnapshot {
  SnapshotStatus status = SnapshotStatus::Failed;
  std::vector<std::uint8_t> bytes;  // the whole file when status is Ok
  // What the system said when it would not even let the name be looked at (no access to a
  // folder on the way, say); empty otherwise.
  std::error_code systemError;
};

// How a read makes sure that nobody wrote to the file while it was read. On Windows the file
// is opened with read sharing only, which refuses it while anyone has it open for writing and
// keeps writers out during the read, whichever is asked for; size, last write and identity
// are compared after the read for the writers that share modes do not stop.
enum class WriterCheck {
  // A read lease where it means something: Linux grants one to the file's owner (or with
  // CAP_LEASE), refuses it while the file is open for writing and breaks it when anyone opens
  // it for writing or truncates it. Only a local disk file system or tmpfs sees every writer;
  // on overlayfs, FUSE, NFS, SMB, 9p or anything else, and wherever no lease is granted, the
  // file is read as WatchedReads reads it. sysfs files are the kernel's own and nobody writes
  // them: they are read twice without a settle time.
  LeaseOrWatchedReads,
  // The file watched (inotify: written, closed after writing, its metadata changed, moved,
  // deleted) from before the first read until after the second, and the two reads a settle
  // time apart: taken only if no change was heard, both reads agree, and size, modification
  // and change times stood still throughout. A writer that stopped half way, keeps the file
  // open and does nothing during the whole settle time goes unseen; so does a writer on
  // another machine where the file system tells this one nothing.
  WatchedReads,
};

// How long a file read without a lease must stand still. A copy or an editor's save writes
// in far shorter pauses; a second more per update is nothing beside the transfer itself.
inline constexpr std::chrono::milliseconds kSettleTime{1000};

// Checks that the name leads to a regular file without opening it for reading, then opens
// that same file for reading only and reads all of it, at most maxBytes. Without /proc (a
// minimal container or a chroot) the file behind the name cannot be reopened on Linux, and a
// second open by name could meet a FIFO or a device swapped in meanwhile: it is refused.
FileSnapshot ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                             WriterCheck check = WriterCheck::LeaseOrWatchedReads,
                             std::chrono::milliseconds settle = kSettleTime);

// Creates an empty file where nothing exists yet; never follows a link and never truncates.
// False when the file could not be created, also when something of that name exists already.
bool CreateEmptyFile(const std::filesystem::path& path);

}  // namespace base

// Reading a small file whole, as it is at one moment, without ever blocking on something that
// is not a file: a FIFO, a socket or a device node behind the name is refused at once, and
// never opened for reading. A file that someone is writing is refused rather than read half
// old and half new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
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
};

// How a read makes sure that nobody wrote to the file while it was read. On Windows the file
// is opened with read sharing only, which refuses it while anyone has it open for writing and
// keeps writers out during the read, whichever is asked for.
enum class WriterCheck {
  // A read lease where the system grants one (Linux, to the file's owner or with CAP_LEASE, on
  // a local file system): refused when the file is open for writing, and when anyone opens it
  // for writing or truncates it during the read. Elsewhere, TwoReads.
  LeaseOrTwoReads,
  // The file read twice, refused unless both reads and the size and identity around them
  // agree. A writer that has stopped half way, its file still open, goes unseen.
  TwoReads,
};

// Checks that the name leads to a regular file without opening it for reading, then opens
// that same file for reading only and reads all of it, at most maxBytes.
FileSnapshot ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                             WriterCheck check = WriterCheck::LeaseOrTwoReads);

// Creates an empty file where nothing exists yet; never follows a link and never truncates.
// False when the file could not be created, also when something of that name exists already.
bool CreateEmptyFile(const std::filesystem::path& path);

}  // namespace base

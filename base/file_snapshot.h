// Reading a small file whole, as it is at one moment, without ever blocking on something that
// is not a file: a FIFO, a socket or a device node behind the name is refused at once.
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
  Failed,      // no access, a read error, or the file changed while it was read
};

struct FileSnapshot {
  SnapshotStatus status = SnapshotStatus::Failed;
  std::vector<std::uint8_t> bytes;  // the whole file when status is Ok
};

// Opens the file for reading only, checks that it is a regular file and reads all of it, at
// most maxBytes.
FileSnapshot ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

// Creates an empty file where nothing exists yet; never follows a link and never truncates.
// False when the file could not be created, also when something of that name exists already.
bool CreateEmptyFile(const std::filesystem::path& path);

}  // namespace base

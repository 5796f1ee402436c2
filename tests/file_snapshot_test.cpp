// Reading a file whole while others write it: what is taken is one whole version of the file
// or nothing, and what is not a regular file is never opened to find out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/file_snapshot.h"
#include "tests/support/temp_folder.h"

namespace {

using base::ReadRegularFile;
using base::SnapshotStatus;
using base::WriterCheck;
using testing_support::TempFolder;

constexpr std::size_t kLimit = 4 << 20;

// Version v of a file of `size` bytes: every byte tells the version apart.
std::vector<std::uint8_t> Version(std::size_t size, int v) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>((i % 251) ^ (v == 0 ? 0x00 : 0xA5));
  return bytes;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A file open for writing (and reading) that writes nothing, as an editor or a stalled copy
// keeps it.
class HeldForWriting {
 public:
  explicit HeldForWriting(const std::filesystem::path& path)
      : file_(path, std::ios::in | std::ios::out | std::ios::binary) {}
  bool IsOpen() const { return file_.is_open(); }
  void Close() { file_.close(); }

 private:
  std::fstream file_;
};

TEST(FileSnapshot, AFileOpenForWritingIsRefusedUntilItIsClosed) {
  TempFolder folder;
  const auto path = folder.Path() / "image.bin";
  const auto bytes = Version(4000, 0);
  WriteFile(path, bytes);
  HeldForWriting writer(path);
  ASSERT_TRUE(writer.IsOpen());
  EXPECT_EQ(ReadRegularFile(path, kLimit).status, SnapshotStatus::Failed);
  writer.Close();
  const base::FileSnapshot taken = ReadRegularFile(path, kLimit);
  EXPECT_EQ(taken.status, SnapshotStatus::Ok);
  EXPECT_EQ(taken.bytes, bytes);
}

// Another thread writes the file over and over while snapshots are taken; each snapshot must
// be one whole version of the file, or refused.
struct Race {
  const char* what;
  std::ios::openmode mode;  // how the writer opens the file each time it writes it whole
};

const Race kRaces[] = {
    // Only the bytes say which version a read met.
    {"same-size rewrite in place", std::ios::in | std::ios::out | std::ios::binary},
    // What a copy does: truncate, then write the whole in pieces.
    {"a copy in progress", std::ios::out | std::ios::trunc | std::ios::binary},
};

constexpr std::size_t kRaceBytes = 256 * 1024;
constexpr std::size_t kPiece = 16 * 1024;

// Each piece reaches the file before the next is written. On Windows the open fails while a
// snapshot reads the file.
void WriteInPieces(const std::filesystem::path& path, std::ios::openmode mode,
                   const std::vector<std::uint8_t>& bytes) {
  std::fstream file(path, mode);
  for (std::size_t at = 0; file && at < bytes.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, bytes.size() - at);
    file.write(reinterpret_cast<const char*>(bytes.data() + at), static_cast<std::streamsize>(n));
    file.flush();
    std::this_thread::yield();
  }
}

struct RaceCount {
  int taken = 0;
  int refused = 0;
  int broken = 0;  // taken, but not one whole version
};

// Takes snapshots until `enough` says so, or for at most 30 seconds: a bound for a hang, not a
// measure of speed.
RaceCount RunRace(const Race& race, WriterCheck check,
                  const std::function<bool(const RaceCount&)>& enough) {
  TempFolder folder;
  const auto path = folder.Path() / "image.bin";
  const std::vector<std::uint8_t> versions[2] = {Version(kRaceBytes, 0), Version(kRaceBytes, 1)};
  WriteFile(path, versions[0]);
  std::atomic<bool> keepGoing{true};
  std::thread writer([&] {
    for (int v = 1; keepGoing; v ^= 1) WriteInPieces(path, race.mode, versions[v]);
  });
  RaceCount count;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!enough(count) && std::chrono::steady_clock::now() < end) {
    const base::FileSnapshot taken = ReadRegularFile(path, kLimit, check);
    if (taken.status != SnapshotStatus::Ok) {
      ++count.refused;
      continue;
    }
    ++count.taken;
    if (taken.bytes != versions[0] && taken.bytes != versions[1]) ++count.broken;
  }
  keepGoing = false;
  writer.join();
  return count;
}

TEST(FileSnapshot, AFileBeingWrittenIsNeverTakenHalfWritten) {
  for (const Race& race : kRaces) {
    const RaceCount count = RunRace(race, WriterCheck::LeaseOrTwoReads,
                                    [](const RaceCount& c) { return c.taken + c.refused == 1500; });
    EXPECT_EQ(count.broken, 0) << race.what << ": " << count.taken << " taken, " << count.refused
                               << " refused";
  }
}

#ifndef _WIN32
// Where no lease can be had, two reads that agree are all there is: an idle writer is not seen.
TEST(FileSnapshot, TwoReadsCannotSeeAWriterThatWritesNothing) {
  TempFolder folder;
  const auto path = folder.Path() / "image.bin";
  WriteFile(path, Version(4000, 0));
  HeldForWriting writer(path);
  ASSERT_TRUE(writer.IsOpen());
  const base::FileSnapshot taken = ReadRegularFile(path, kLimit, WriterCheck::TwoReads);
  EXPECT_EQ(taken.status, SnapshotStatus::Ok);
  EXPECT_EQ(taken.bytes, Version(4000, 0));
}

// A file whose reads do not agree with its size (the kernel's status files say they are empty)
// is refused, whichever check is made.
TEST(FileSnapshot, AFileThatReadsOtherThanItsSizeIsRefused) {
  for (WriterCheck check : {WriterCheck::LeaseOrTwoReads, WriterCheck::TwoReads})
    EXPECT_EQ(ReadRegularFile("/proc/self/status", kLimit, check).status, SnapshotStatus::Failed);
}

// Two reads see a file that changes under them, whatever its size says.
TEST(FileSnapshot, TwoReadsRefuseAFileThatChangesUnderThem) {
  for (const Race& race : kRaces) {
    const RaceCount count =
        RunRace(race, WriterCheck::TwoReads, [](const RaceCount& c) { return c.refused > 0; });
    EXPECT_GT(count.refused, 0) << race.what << ": " << count.taken << " taken";
  }
}

// Looking at what a name leads to opens nothing: a FIFO's writer would be let go, a device
// would start or a serial line would change as it is opened. inotify hears every open.
TEST(FileSnapshot, WhatIsNotARegularFileIsNeverOpened) {
  TempFolder folder;
  const auto fifo = folder.Path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(fifo, folder.Path() / "image.bin");
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
  for (const auto& name : {fifo, folder.Path() / "image.bin"})
    for (WriterCheck check : {WriterCheck::LeaseOrTwoReads, WriterCheck::TwoReads})
      EXPECT_EQ(ReadRegularFile(name, kLimit, check).status, SnapshotStatus::NotRegular) << name;
  char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the FIFO was opened";
  // The watch hears an open: the check above can fail.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_GT(::read(watch, events, sizeof events), 0);
  ::close(reader);
  ::close(watch);
}
#endif

}  // namespace

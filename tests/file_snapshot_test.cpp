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
#include <grp.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#else
#include <windows.h>

#include <string>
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
  // Writes one version whole, the way this writer does.
  std::function<void(const std::filesystem::path&, const std::vector<std::uint8_t>&)> write;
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

#ifndef _WIN32
// A writer through a shared mapping whose descriptor is closed before it writes: no write
// call, no event, and on tmpfs not even a new modification time.
void WriteThroughAMapping(const std::filesystem::path& path,
                          const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  void* mapped = ::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    std::memcpy(static_cast<std::uint8_t*>(mapped) + at, bytes.data() + at,
                std::min(kPiece, bytes.size() - at));
    std::this_thread::yield();
  }
  ::munmap(mapped, bytes.size());
}
#endif

#ifndef _WIN32
// A writer that opens the file for each piece and closes it again, with a pause between:
// between two pieces nobody has the file open for writing, so a lease sees no writer.
void WriteEachPieceInItsOwnOpen(const std::filesystem::path& path,
                                const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::out | std::ios::trunc | std::ios::binary).close();
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    {
      std::ofstream piece(path, std::ios::out | std::ios::app | std::ios::binary);
      piece.write(reinterpret_cast<const char*>(bytes.data() + at),
                  static_cast<std::streamsize>(std::min(kPiece, bytes.size() - at)));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}
#endif

const Race kRaces[] = {
    // Only the bytes say which version a read met.
    {"same-size rewrite in place",
     [](const auto& path, const auto& bytes) {
       WriteInPieces(path, std::ios::in | std::ios::out | std::ios::binary, bytes);
     }},
    // What a copy does: truncate, then write the whole in pieces.
    {"a copy in progress",
     [](const auto& path, const auto& bytes) {
       WriteInPieces(path, std::ios::out | std::ios::trunc | std::ios::binary, bytes);
     }},
#ifndef _WIN32
    {"a writer through a shared mapping", WriteThroughAMapping},
    {"a copy in pieces, each in an open and a close of its own", WriteEachPieceInItsOwnOpen},
#endif
};

struct RaceCount {
  int taken = 0;
  int refused = 0;
  int broken = 0;        // taken, but not one whole version
  bool settled = false;  // once the writer stopped, the file as it was last written was taken
};

// How the reader reads: which check, how long a settle time, and how many snapshots make a
// race.
struct Reader {
  WriterCheck check = WriterCheck::LeaseOrWatchedReads;
  // Short, so that a race of many snapshots takes seconds where no lease is had; the writers
  // here pause far shorter than this between pieces.
  std::chrono::milliseconds settle{100};
  int snapshots = 1500;
};

const std::vector<std::uint8_t> kVersions[2] = {Version(kRaceBytes, 0), Version(kRaceBytes, 1)};

// Takes snapshots while `writing` holds, for at most 30 seconds: a bound for a hang, not a
// measure of speed.
void TakeSnapshots(const std::filesystem::path& path, const Reader& reader,
                   const std::function<bool(const RaceCount&)>& writing, RaceCount& count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (writing(count) && std::chrono::steady_clock::now() < end) {
    const base::FileSnapshot taken = ReadRegularFile(path, kLimit, reader.check, reader.settle);
    if (taken.status != SnapshotStatus::Ok) {
      ++count.refused;
      continue;
    }
    ++count.taken;
    if (taken.bytes != kVersions[0] && taken.bytes != kVersions[1]) ++count.broken;
  }
}

// After the writer stopped, the file as it stands must be taken.
bool TakesTheSettledFile(const std::filesystem::path& path, const Reader& reader, int last) {
  const base::FileSnapshot taken = ReadRegularFile(path, kLimit, reader.check, reader.settle);
  return taken.status == SnapshotStatus::Ok && taken.bytes == kVersions[last];
}

// A writer thread that writes versions 1, 0, 1, ... until it is stopped; Stop says which it
// wrote last.
class RacingWriter {
 public:
  RacingWriter(const std::filesystem::path& path, const Race& race)
      : thread_([this, path, &race] {
          for (int v = 1; keepGoing_; v ^= 1) {
            race.write(path, kVersions[v]);
            last_ = v;
          }
        }) {}
  ~RacingWriter() { Stop(); }
  int Stop() {
    keepGoing_ = false;
    if (thread_.joinable()) thread_.join();
    return last_;
  }

 private:
  std::atomic<bool> keepGoing_{true};
  std::atomic<int> last_{0};
  std::thread thread_;
};

RaceCount RunRace(const std::filesystem::path& folder, const Race& race, const Reader& reader) {
  const auto path = folder / "image.bin";
  WriteFile(path, kVersions[0]);
  RaceCount count;
  RacingWriter writer(path, race);
  TakeSnapshots(
      path, reader, [&](const RaceCount& c) { return c.taken + c.refused < reader.snapshots; },
      count);
  const int last = writer.Stop();
  count.settled = TakesTheSettledFile(path, reader, last);
  return count;
}

std::string Counted(const Race& race, const RaceCount& count) {
  return std::string(race.what) + ": " + std::to_string(count.taken) + " taken, " +
         std::to_string(count.refused) + " refused";
}

TEST(FileSnapshot, AFileBeingWrittenIsNeverTakenHalfWritten) {
  for (const Race& race : kRaces) {
    TempFolder folder;
    const RaceCount count = RunRace(folder.Path(), race, Reader{});
    EXPECT_EQ(count.broken, 0) << Counted(race, count);
    EXPECT_TRUE(count.settled) << Counted(race, count);
  }
}

#ifndef _WIN32
// The race's settle time where no lease is had: far longer than the writers' pauses between
// pieces, and long enough that a writer thread held up by a busy machine (CI's two cores
// under a parallel suite) does not stand still for all of it half way.
constexpr std::chrono::milliseconds kRaceSettle{250};
constexpr int kWatchedSnapshots = 40;

// A disk file system (the temporary folder) and tmpfs, where the system has one.
std::vector<std::filesystem::path> RacePlaces() {
  std::vector<std::filesystem::path> places{std::filesystem::temp_directory_path()};
  struct statfs shm {};
  if (::statfs("/dev/shm", &shm) == 0 && shm.f_type == TMPFS_MAGIC) places.push_back("/dev/shm");
  return places;
}

// Where no lease can be had, two reads that agree are all there is: an idle writer is not seen.
TEST(FileSnapshot, TwoReadsCannotSeeAWriterThatWritesNothing) {
  TempFolder folder;
  const auto path = folder.Path() / "image.bin";
  WriteFile(path, Version(4000, 0));
  HeldForWriting writer(path);
  ASSERT_TRUE(writer.IsOpen());
  const base::FileSnapshot taken = ReadRegularFile(path, kLimit, WriterCheck::WatchedReads);
  EXPECT_EQ(taken.status, SnapshotStatus::Ok);
  EXPECT_EQ(taken.bytes, Version(4000, 0));
}

// A file whose reads do not agree with its size (the kernel's status files say they are empty)
// is refused, whichever check is made.
TEST(FileSnapshot, AFileThatReadsOtherThanItsSizeIsRefused) {
  for (WriterCheck check : {WriterCheck::LeaseOrWatchedReads, WriterCheck::WatchedReads})
    EXPECT_EQ(ReadRegularFile("/proc/self/status", kLimit, check).status, SnapshotStatus::Failed);
}

// Watched reads see a file that changes under them, whatever its size says, on a disk file
// system and on tmpfs, and take it once it stands still.
TEST(FileSnapshot, WatchedReadsNeverTakeAFileHalfWritten) {
  for (const std::filesystem::path& place : RacePlaces()) {
    for (const Race& race : kRaces) {
      TempFolder folder(place);
      const RaceCount count = RunRace(
          folder.Path(), race, Reader{WriterCheck::WatchedReads, kRaceSettle, kWatchedSnapshots});
      EXPECT_EQ(count.broken, 0) << place << ", " << Counted(race, count);
      EXPECT_GT(count.refused, 0) << place << ", " << Counted(race, count);
      EXPECT_TRUE(count.settled) << place << ", " << Counted(race, count);
    }
  }
}

// A file that only just changed is not refused: the settle time is waited out.
TEST(FileSnapshot, WatchedReadsTakeAFileThatJustChanged) {
  TempFolder folder;
  const auto path = folder.Path() / "image.bin";
  WriteFile(path, Version(4000, 1));
  const base::FileSnapshot taken =
      ReadRegularFile(path, kLimit, WriterCheck::WatchedReads, std::chrono::milliseconds(200));
  EXPECT_EQ(taken.status, SnapshotStatus::Ok);
  EXPECT_EQ(taken.bytes, Version(4000, 1));
}

// A shared mapping of the file whose descriptor is already closed: what is written through it
// makes no call, sends no event and, on tmpfs, moves no time.
class Mapped {
 public:
  Mapped(const std::filesystem::path& path, std::size_t size) : size_(size) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (at != MAP_FAILED) bytes_ = static_cast<std::uint8_t*>(at);
  }
  ~Mapped() {
    if (bytes_) ::munmap(bytes_, size_);
  }
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
  std::uint8_t* Bytes() const { return bytes_; }

 private:
  std::size_t size_;
  std::uint8_t* bytes_ = nullptr;
};

// The reads are the settle time apart: a writer that comes back within it is seen, even one
// that writes through a mapping made and written before the snapshot began, which only the
// bytes betray.
TEST(FileSnapshot, AWriterWithinTheSettleTimeIsSeen) {
  for (const std::filesystem::path& place : RacePlaces()) {
    TempFolder folder(place);
    const auto path = folder.Path() / "image.bin";
    WriteFile(path, kVersions[0]);
    const Mapped mapped(path, kRaceBytes);
    ASSERT_NE(mapped.Bytes(), nullptr);
    // The first store to a page through a mapping marks the file's times; later ones do not.
    // This one changes nothing and comes before the snapshot.
    volatile std::uint8_t& byte = mapped.Bytes()[kRaceBytes / 2];
    byte = kVersions[0][kRaceBytes / 2];
    std::atomic<bool> reading{false};
    std::thread writer([&] {
      while (!reading) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::memcpy(mapped.Bytes() + kRaceBytes / 2, kVersions[1].data() + kRaceBytes / 2, 1);
    });
    reading = true;
    const base::FileSnapshot taken =
        ReadRegularFile(path, kLimit, WriterCheck::WatchedReads, std::chrono::milliseconds(1000));
    writer.join();
    EXPECT_EQ(taken.status, SnapshotStatus::Failed) << place;
  }
}

// Reading as someone else, in a child that gives up root: the file is root's, so no lease is
// granted and the watched reads must hold on their own, with the default check.
class AnotherUsersFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can read a file as a user who does not own it";
  }

  // Runs the race with the reader in a child that is the user nobody.
  static RaceCount RaceAsNobody(const std::filesystem::path& folder, const Race& race,
                                const Reader& reader) {
    const auto path = folder / "image.bin";
    WriteFile(path, kVersions[0]);
    std::filesystem::permissions(
        folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                    std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                    std::filesystem::perms::others_exec);
    int counts[2];
    int go[2];
    if (::pipe(counts) != 0 || ::pipe(go) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
      RaceCount count;
      if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
          ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(2);
      TakeSnapshots(
          path, reader, [&](const RaceCount& c) { return c.taken + c.refused < reader.snapshots; },
          count);
      if (::write(counts[1], &count, sizeof count) != sizeof count) ::_exit(2);
      int last = 0;
      if (::read(go[0], &last, sizeof last) != sizeof last) ::_exit(2);
      ::_exit(TakesTheSettledFile(path, reader, last) ? 0 : 1);
    }
    RaceCount count;
    {
      RacingWriter writer(path, race);
      if (::read(counts[0], &count, sizeof count) != sizeof count) ADD_FAILURE() << "no count";
      const int last = writer.Stop();
      if (::write(go[1], &last, sizeof last) != sizeof last) ADD_FAILURE() << "no go";
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    count.settled = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    for (const int fd : {counts[0], counts[1], go[0], go[1]}) ::close(fd);
    return count;
  }
};

TEST_F(AnotherUsersFile, IsNeverTakenHalfWritten) {
  for (const std::filesystem::path& place : RacePlaces()) {
    for (const Race& race : kRaces) {
      TempFolder folder(place);
      const RaceCount count =
          RaceAsNobody(folder.Path(), race,
                       Reader{WriterCheck::LeaseOrWatchedReads, kRaceSettle, kWatchedSnapshots});
      EXPECT_EQ(count.broken, 0) << place << ", " << Counted(race, count);
      EXPECT_TRUE(count.settled) << place << ", " << Counted(race, count);
    }
  }
}

// An overlay mounted for the test: the merged file is written through a mapping, which leaves
// the inode a lease looks at without a writer. Such a lease would mean nothing, so none is
// relied on.
TEST(FileSnapshotOnAnOverlay, IsNeverTakenHalfWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting an overlay needs root";
  TempFolder layers;
  for (const char* layer : {"lower", "upper", "work", "merged"})
    std::filesystem::create_directory(layers.Path() / layer);
  WriteFile(layers.Path() / "lower" / "image.bin", kVersions[0]);
  const std::string options = "lowerdir=" + (layers.Path() / "lower").string() +
                              ",upperdir=" + (layers.Path() / "upper").string() +
                              ",workdir=" + (layers.Path() / "work").string();
  const auto merged = layers.Path() / "merged";
  if (::mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) != 0)
    GTEST_SKIP() << "no overlay could be mounted here: " << std::strerror(errno);
  const Race mapping{"a writer through a shared mapping", WriteThroughAMapping};
  const RaceCount count = RunRace(
      merged, mapping, Reader{WriterCheck::LeaseOrWatchedReads, kRaceSettle, kWatchedSnapshots});
  ::umount2(merged.c_str(), MNT_DETACH);
  EXPECT_EQ(count.broken, 0) << Counted(mapping, count);
  EXPECT_TRUE(count.settled) << Counted(mapping, count);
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
    for (WriterCheck check : {WriterCheck::LeaseOrWatchedReads, WriterCheck::WatchedReads})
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
#else
// A pipe's name, a device's name and a name that the system makes a device's are refused by
// the name alone: opening a pipe, even without data access, connects to its server, and
// opening a serial line raises its control lines. The server here sees nobody come.
TEST(FileSnapshot, APipeOrADeviceIsNeverOpened) {
  const std::wstring pipeName =
      L"\\\\.\\pipe\\updater-test-" + std::to_wstring(::GetCurrentProcessId());
  const HANDLE server =
      ::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  for (const std::filesystem::path& name :
       {std::filesystem::path(pipeName), std::filesystem::path(L"COM1"),
        std::filesystem::path(L"\\\\.\\COM1"), std::filesystem::path(L"NUL"),
        std::filesystem::path(L"\\\\.\\PhysicalDrive0"),
        std::filesystem::path(L"\\\\?\\GLOBALROOT\\Device\\Null")})
    EXPECT_EQ(ReadRegularFile(name, kLimit).status, SnapshotStatus::NotRegular) << name;
  OVERLAPPED waiting{};
  waiting.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(::ConnectNamedPipe(server, &waiting));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING)) << "a client connected";
  ::CancelIo(server);
  ::CloseHandle(waiting.hEvent);
  ::CloseHandle(server);
}

// A path longer than MAX_PATH is read like any other.
TEST(FileSnapshot, ALongPathIsRead) {
  TempFolder folder;
  std::filesystem::path deep = folder.Path();
  while (deep.native().size() < 400) deep /= std::wstring(60, L'd');
  std::filesystem::create_directories(L"\\\\?\\" + deep.native());
  const auto path = deep / "image.bin";
  {
    std::ofstream out(std::filesystem::path(L"\\\\?\\" + path.native()), std::ios::binary);
    const auto bytes = Version(4000, 1);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  const base::FileSnapshot taken = ReadRegularFile(path, kLimit);
  EXPECT_EQ(taken.status, SnapshotStatus::Ok);
  EXPECT_EQ(taken.bytes, Version(4000, 1));
  std::error_code ignored;
  std::filesystem::remove_all(L"\\\\?\\" + folder.Path().native(), ignored);
}
#endif

}  // namespace

// The image file and the reports built from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "tests/support/temp_folder.h"
#include "update_protocol/firmware_image.h"
#include "update_protocol/reports.h"

namespace {

using namespace update_protocol;
using testing_support::ImageByte;
using testing_support::TempFolder;

// Puts files of a known byte pattern into a temporary folder, takes snapshots of them and checks
// the outcome, the record count and the streamed bytes. Image() is null unless the outcome is
// Done, so tests that go on to the records check the pointer first. Other tests put something at
// the image's path that cannot be taken, and look at both the outcome and what is left on disk.
// The last two need no file: they check report bytes and buffer sizes. In the size table, an
// accepted image has one more in reads than in records.
struct SizeCase {
  std::size_t bytes;
  TransferOutcome problem;
  std::int16_t reads;
  std::size_t records;
};

// Every full record of the snapshot, in order, from a fresh stream.
std::vector<FirmwareRecord> Streamed(const FirmwareImage& image) {
  std::vector<FirmwareRecord> out;
  RecordStream stream(image);
  // Next() fills the record and returns false once fewer than 40 bytes are left, so a 100-byte
  // image gives two records and its last 20 bytes do not appear.
  for (FirmwareRecord record{}; stream.Next(record);) out.push_back(record);
  return out;
}

// Byte k of record n must be the pattern byte at offset 40 * n + k: byte 5 of record 2 is offset
// 85 of the file. An empty list passes, so callers also compare the number of records.
bool InImageOrder(const std::vector<FirmwareRecord>& records) {
  for (std::size_t n = 0; n < records.size(); ++n)
    for (std::size_t k = 0; k < kRecordBytes; ++k)
      if (records[n][k] != ImageByte(40 * n + k)) return false;
  return true;
}

TEST(FirmwareImage, CountsAndStreamsWholeRecordsOnly) {
  // The sizes sit on both sides of each limit. 39 bytes are one short of a record, and 79 are one
  // record with 39 left over. 1310679 is 32766 * 40 + 39, whose count of 32767 is the largest a
  // signed 16-bit number holds; one byte more makes another full record, and the count would no
  // longer fit.
  const SizeCase cases[] = {
      {0, TransferOutcome::ImageNoFullRecord, 1, 0},
      {39, TransferOutcome::ImageNoFullRecord, 1, 0},
      {40, TransferOutcome::Done, 2, 1},
      {79, TransferOutcome::Done, 2, 1},
      {100, TransferOutcome::Done, 3, 2},
      {120, TransferOutcome::Done, 4, 3},
      {1310679, TransferOutcome::Done, 32767, 32766},
      {1310680, TransferOutcome::ImageTooLong, 0, 0},
      {4 * 1310680, TransferOutcome::ImageTooLong, 0, 0},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    const auto path = folder.WriteImage("image.bin", c.bytes);
    const ImageSnapshot snapshot = TakeImageSnapshot(path);
    EXPECT_EQ(snapshot.Problem(), c.problem) << c.bytes;
    ASSERT_EQ(snapshot.Image() != nullptr, c.problem == TransferOutcome::Done) << c.bytes;
    // Refused images end here, so the reads column of the refused rows is not compared in this
    // loop.
    if (!snapshot.Image()) continue;
    EXPECT_EQ(snapshot.Image()->RecordCount(), c.reads) << c.bytes;
    const auto records = Streamed(*snapshot.Image());
    EXPECT_EQ(records.size(), c.records) << c.bytes;
    EXPECT_TRUE(InImageOrder(records)) << c.bytes;
  }
  // What the counting pass gives for images too short to be taken.
  EXPECT_EQ(FirmwareImage({}).RecordCount(), 1);
  EXPECT_EQ(FirmwareImage(std::vector<std::uint8_t>(39)).RecordCount(), 1);
  EXPECT_TRUE(Streamed(FirmwareImage(std::vector<std::uint8_t>(39))).empty());
}

// Whatever happens to the file after the click, the snapshot keeps what was there: the bytes
// the device gets are the bytes that were checked.
TEST(FirmwareImage, TheSnapshotIsNotTouchedByWhatHappensToTheFileAfterwards) {
  struct Change {
    const char* what;
    std::function<void(const std::filesystem::path&)> apply;
  };
  // Each change would show if the file were read again: cutting it to 40 bytes leaves one record,
  // growing it to 8000 gives 200, and the file renamed over it has the same 400 bytes in length,
  // so there only the contents tell.
  const Change changes[] = {
      {"rewritten in place", [](const auto& p) { std::ofstream(p, std::ios::binary) << "new!"; }},
      {"truncated", [](const auto& p) { std::filesystem::resize_file(p, 40); }},
      {"grown", [](const auto& p) { std::filesystem::resize_file(p, 8000); }},
      {"deleted", [](const auto& p) { std::filesystem::remove(p); }},
      {"renamed over",
       [](const auto& p) {
         // The replacement is made in the same folder, so the rename stays within one file system
         // and swaps the name to a new file while the old one is left unmodified.
         const auto other = p.parent_path() / "other.bin";
         std::ofstream(other, std::ios::binary) << std::string(400, 'x');
         std::filesystem::rename(other, p);
       }},
  };
  for (const Change& change : changes) {
    TempFolder folder;
    const auto path = folder.WriteImage("Zuzev.bin", 400);
    const ImageSnapshot snapshot = TakeImageSnapshot(path);
    ASSERT_TRUE(snapshot.Image() != nullptr);
    change.apply(path);
    const auto records = Streamed(*snapshot.Image());
    EXPECT_EQ(records.size(), 10u) << change.what;
    EXPECT_TRUE(InImageOrder(records)) << change.what;
    // 400 bytes are 10 full records, and the count is one more.
    EXPECT_EQ(snapshot.Image()->RecordCount(), 11) << change.what;
  }
}

TEST(FirmwareImage, AMissingImageIsCreatedEmptyAndNothingElse) {
  TempFolder folder;
  // The name comes with a leading backslash, which must act as a separator; on systems where a
  // backslash is an ordinary character it would otherwise become part of the file name.
  const auto image = ImagePath(folder.Path(), "\\Zuzev.bin");
  EXPECT_EQ(image, folder.Path() / "Zuzev.bin");
  // Taking the snapshot is what creates the file. The outcome is that of an empty image, not of an
  // unreadable one.
  EXPECT_EQ(TakeImageSnapshot(image).Problem(), TransferOutcome::ImageNoFullRecord);
  ASSERT_TRUE(std::filesystem::exists(image));
  EXPECT_EQ(std::filesystem::file_size(image), 0u);
  // One entry in the folder shows that no helper file and no second spelling of the name was left
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

// A program that cannot tell its own folder reads no image: not the one in the working folder,
// which is somebody else's, and creates none there either.
// The working folder, given back when the test ends, through a descriptor: a user without
// privileges may be unable to reach it again by its name.
class KeptWorkingFolder {
 public:
#ifdef _WIN32
  KeptWorkingFolder() : working_(std::filesystem::current_path()) {}
  ~KeptWorkingFolder() { std::filesystem::current_path(working_); }

 private:
  std::filesystem::path working_;
#else
  KeptWorkingFolder() : fd_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~KeptWorkingFolder() {
    if (fd_ >= 0 && ::fchdir(fd_) == 0) ::close(fd_);
  }
  KeptWorkingFolder(const KeptWorkingFolder&) = delete;
  KeptWorkingFolder& operator=(const KeptWorkingFolder&) = delete;

 private:
  int fd_;
#endif
};

TEST(FirmwareImage, NoProgramFolderIsNotTheWorkingFolder) {
  TempFolder folder;
  const KeptWorkingFolder working;
  std::filesystem::current_path(folder.Path());
  folder.WriteImage("Zuzev.bin", 400);
  const auto image = ImagePath({}, "\\Zuzev.bin");
  EXPECT_TRUE(image.empty()) << image;
  EXPECT_EQ(TakeImageSnapshot(image).Problem(), TransferOutcome::ImageUnreadable);
  std::filesystem::remove(folder.Path() / "Zuzev.bin");
  EXPECT_EQ(TakeImageSnapshot(image).Problem(), TransferOutcome::ImageUnreadable);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Zuzev.bin"));
}

TEST(FirmwareImage, AnImageThatCanBeNeitherOpenedNorCreatedIsUnreadable) {
  TempFolder folder;
  // A folder of that name.
  std::filesystem::create_directory(folder.Path() / "orvex.bin");
  EXPECT_EQ(TakeImageSnapshot(folder.Path() / "orvex.bin").Problem(),
            TransferOutcome::ImageUnreadable);
  // A program folder that does not exist: nothing can be created there, and nothing is.
  const auto gone = folder.Path() / "gone";
  EXPECT_EQ(TakeImageSnapshot(gone / "orvex.bin").Problem(), TransferOutcome::ImageUnreadable);
  EXPECT_FALSE(std::filesystem::exists(gone));
}

TEST(FirmwareImage, PermissionsThatForbidReadingOrCreating) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps access in ACLs, not in these permission bits";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root reads and writes regardless of permissions";
#endif
  TempFolder folder;
  const auto locked = folder.WriteImage("locked.bin", 400);
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  EXPECT_EQ(TakeImageSnapshot(locked).Problem(), TransferOutcome::ImageUnreadable);

  const auto readOnly = folder.Path() / "read-only";
  std::filesystem::create_directory(readOnly);
  // Read and execute let the folder be listed and searched, but without write no file can be
  // created in it, so the missing image stays missing.
  std::filesystem::permissions(
      readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_EQ(TakeImageSnapshot(readOnly / "Zuzev.bin").Problem(), TransferOutcome::ImageUnreadable);
  EXPECT_FALSE(std::filesystem::exists(readOnly / "Zuzev.bin"));
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
}

#ifndef _WIN32
// What is not a regular file is refused at once: a FIFO would block the open (or the reads)
// for good, with the window frozen. Each case runs on a thread of its own with a time limit,
// so a regression fails here within seconds instead of hanging the suite.
TEST(FirmwareImage, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  struct Kind {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
  };
  // An ASSERT inside a lambda returns from the lambda alone, and so needs one that returns void;
  // the test itself goes on after such a failure.
  const auto fifo = [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); };
  const Kind kinds[] = {
      {"FIFO", fifo},
      {"link to a FIFO",
       [&](const std::filesystem::path& p) {
         fifo(p.parent_path() / "pipe");
         std::filesystem::create_symlink(p.parent_path() / "pipe", p);
       }},
      {"socket",
       [](const std::filesystem::path& p) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(s, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // Strictly less keeps one byte for the terminating zero; the copy below stops one byte
         // short of the array, which was zeroed beforehand.
         ASSERT_LT(p.native().size(), sizeof(address.sun_path));
         std::strncpy(address.sun_path, p.c_str(), sizeof(address.sun_path) - 1);
         // Binding creates the socket's entry in the folder, and the entry stays after the
         // descriptor is closed.
         ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
         ::close(s);
       }},
      {"device node", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }},
  };
  for (const Kind& kind : kinds) {
    TempFolder folder;
    const auto path = folder.Path() / "Zuzev.bin";
    kind.make(path);
    // symlink_status looks at the link itself, so for the link cases the type compared afterwards
    // is that of the link, not of its target.
    const auto before = std::filesystem::symlink_status(path).type();
    // The async policy is needed: a deferred task would not start until get(), on this thread and
    // without a time limit.
    auto snapshot = std::async(std::launch::async, [&] { return TakeImageSnapshot(path); });
    if (snapshot.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << kind.what << ": the snapshot blocked";
      // Let the blocked open go: a writer opening the FIFO releases it.
      const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    EXPECT_EQ(snapshot.get().Problem(), TransferOutcome::ImageUnreadable) << kind.what;
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), before)
        << kind.what << ": left as it was";
  }
}

TEST(FirmwareImage, ALinkToNowhereIsNotFollowedToCreateAFile) {
  TempFolder folder;
  const auto target = folder.Path() / "elsewhere" / "created.bin";
  // The target's folder exists, so creating a file through the link would succeed if it were
  // tried.
  std::filesystem::create_directory(folder.Path() / "elsewhere");
  std::filesystem::create_symlink(target, folder.Path() / "Zuzev.bin");
  EXPECT_EQ(TakeImageSnapshot(folder.Path() / "Zuzev.bin").Problem(),
            TransferOutcome::ImageUnreadable);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(FirmwareImage, ALinkToAnImageIsFollowed) {
  TempFolder folder;
  const auto real = folder.WriteImage("firmware-1.2.bin", 200);
  std::filesystem::create_symlink(real, folder.Path() / "Zuzev.bin");
  const ImageSnapshot snapshot = TakeImageSnapshot(folder.Path() / "Zuzev.bin");
  ASSERT_TRUE(snapshot.Image() != nullptr);
  EXPECT_EQ(snapshot.Image()->FullRecords(), 5u);
}

#ifdef __linux__
// A file that reads longer than its size said when it was opened (the kernel's own status
// files claim to be empty) is being written meanwhile: no consistent snapshot can be taken.
TEST(FirmwareImage, AFileThatChangesWhileItIsReadIsRefused) {
  TempFolder folder;
  std::filesystem::create_symlink("/proc/self/status", folder.Path() / "Zuzev.bin");
  // Were the claimed size believed, the outcome would be ImageNoFullRecord, as for an empty file;
  // ImageUnreadable tells the two apart.
  ASSERT_EQ(std::filesystem::file_size(folder.Path() / "Zuzev.bin"), 0u);
  EXPECT_EQ(TakeImageSnapshot(folder.Path() / "Zuzev.bin").Problem(),
            TransferOutcome::ImageUnreadable);
}
#endif
#endif

TEST(Reports, EntryReportIsEightTheGuardAndZerosWithinItsBuffer) {
  const std::array<std::uint8_t, 3> guard{0x5A, 0xA5, 0x01};
  for (std::size_t programBuffer : {std::size_t{0}, std::size_t{1001}}) {
    // 4 is the shortest length that holds the 8 and the three guard bytes, with no zeros after
    // them. 1002 is one more than the larger buffer size, so the report must still reach the full
    // length.
    for (std::int16_t length :
         std::initializer_list<std::int16_t>{4, 41, 65, 101, 102, 1001, 1002}) {
      const auto report = BootloaderEntryReport(length, guard, programBuffer);
      ASSERT_GE(report.size(), static_cast<std::size_t>(length)) << length;
      std::vector<std::uint8_t> expected(static_cast<std::size_t>(length), 0);
      expected[0] = 8;
      std::copy(guard.begin(), guard.end(), expected.begin() + 1);
      // The report may be longer than the length asked for; only its first length bytes are
      // compared.
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), report.begin())) << length;
    }
  }
}

TEST(Reports, LengthsThatCannotCarryAReport) {
  // An entry report needs 1 + 3 bytes and a data report 1 + 40, so 3 and 40 are each one short.
  // Lengths are signed, and negative ones must be refused rather than turned into huge sizes.
  for (std::int16_t length : std::initializer_list<std::int16_t>{0, 1, 3, -1, -32768})
    EXPECT_FALSE(FitsEntryReport(length));
  for (std::int16_t length : std::initializer_list<std::int16_t>{0, 40, -1, -32768})
    EXPECT_FALSE(FitsDataReport(length));
  EXPECT_TRUE(FitsEntryReport(4));
  EXPECT_TRUE(FitsDataReport(41));
  // The buffer takes the larger of the two sizes, and a negative length counts as nothing.
  EXPECT_EQ(MakeReportBuffer(101, 65).size(), 101u);
  EXPECT_EQ(MakeReportBuffer(101, 1002).size(), 1002u);
  EXPECT_EQ(MakeReportBuffer(0, -5).size(), 0u);
}

}  // namespace

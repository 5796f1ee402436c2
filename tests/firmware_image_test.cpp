// The image file and the reports built from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "support/temp_folder.h"
#include "update_protocol/firmware_image.h"
#include "update_protocol/reports.h"

namespace {

using namespace update_protocol;
using testing_support::ImageByte;
using testing_support::TempFolder;

struct SizeCase {
  std::size_t bytes;
  ImageProblem problem;
  std::int16_t reads;
  std::size_t records;
};

TEST(FirmwareImage, CountsAndStreamsWholeRecordsOnly) {
  const SizeCase cases[] = {
      {0, ImageProblem::NoFullRecord, 1, 0},
      {39, ImageProblem::NoFullRecord, 1, 0},
      {40, ImageProblem::None, 2, 1},
      {79, ImageProblem::None, 2, 1},
      {100, ImageProblem::None, 3, 2},
      {120, ImageProblem::None, 4, 3},
      {1310679, ImageProblem::None, 32767, 32766},
      {1310680, ImageProblem::TooLong, 0, 0},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    const auto image = folder.WriteImage("image.bin", c.bytes);
    const RecordCount count = CountRecords(image);
    EXPECT_EQ(count.problem, c.problem) << c.bytes;
    EXPECT_EQ(count.reads, c.reads) << c.bytes;
    if (c.problem == ImageProblem::TooLong) continue;

    auto stream = RecordStream::Open(image);
    ASSERT_TRUE(stream.has_value());
    FirmwareRecord record{};
    std::size_t n = 0;
    bool inOrder = true;
    while (stream->Next(record)) {
      for (std::size_t k = 0; k < kRecordBytes; ++k)
        inOrder = inOrder && record[k] == ImageByte(40 * n + k);
      ++n;
    }
    EXPECT_EQ(n, c.records) << c.bytes;
    EXPECT_TRUE(inOrder) << c.bytes;
  }
}

TEST(FirmwareImage, AMissingImageIsCreatedEmptyAndNothingElse) {
  TempFolder folder;
  const auto image = ImagePath(folder.Path(), "\\Zuzev.bin");
  EXPECT_EQ(image, folder.Path() / "Zuzev.bin");
  EXPECT_EQ(CheckImage(image), ImageProblem::NoFullRecord);
  ASSERT_TRUE(std::filesystem::exists(image));
  EXPECT_EQ(std::filesystem::file_size(image), 0u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

TEST(FirmwareImage, AnImageThatCanBeNeitherOpenedNorCreatedIsUnreadable) {
  TempFolder folder;
  // A folder of that name.
  std::filesystem::create_directory(folder.Path() / "orvex.bin");
  EXPECT_EQ(CheckImage(folder.Path() / "orvex.bin"), ImageProblem::Unreadable);
  // A program folder that does not exist: nothing can be created there, and nothing is.
  const auto gone = folder.Path() / "gone";
  EXPECT_EQ(CheckImage(gone / "orvex.bin"), ImageProblem::Unreadable);
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_FALSE(RecordStream::Open(gone / "orvex.bin").has_value());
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
  EXPECT_EQ(CheckImage(locked), ImageProblem::Unreadable);

  const auto readOnly = folder.Path() / "read-only";
  std::filesystem::create_directory(readOnly);
  std::filesystem::permissions(
      readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_EQ(CheckImage(readOnly / "Zuzev.bin"), ImageProblem::Unreadable);
  EXPECT_FALSE(std::filesystem::exists(readOnly / "Zuzev.bin"));
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
}

TEST(Reports, EntryReportIsEightTheGuardAndZerosWithinItsBuffer) {
  const std::array<std::uint8_t, 3> guard{0x5A, 0xA5, 0x01};
  for (std::size_t programBuffer : {std::size_t{0}, std::size_t{1001}}) {
    for (std::int16_t length :
         std::initializer_list<std::int16_t>{4, 41, 65, 101, 102, 1001, 1002}) {
      const auto report = BootloaderEntryReport(length, guard, programBuffer);
      ASSERT_GE(report.size(), static_cast<std::size_t>(length)) << length;
      std::vector<std::uint8_t> expected(static_cast<std::size_t>(length), 0);
      expected[0] = 8;
      std::copy(guard.begin(), guard.end(), expected.begin() + 1);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), report.begin())) << length;
    }
  }
}

TEST(Reports, LengthsThatCannotCarryAReport) {
  for (std::int16_t length : std::initializer_list<std::int16_t>{0, 1, 3, -1, -32768})
    EXPECT_FALSE(FitsEntryReport(length));
  for (std::int16_t length : std::initializer_list<std::int16_t>{0, 40, -1, -32768})
    EXPECT_FALSE(FitsDataReport(length));
  EXPECT_TRUE(FitsEntryReport(4));
  EXPECT_TRUE(FitsDataReport(41));
  EXPECT_EQ(MakeReportBuffer(101, 65).size(), 101u);
  EXPECT_EQ(MakeReportBuffer(101, 1002).size(), 1002u);
  EXPECT_EQ(MakeReportBuffer(0, -5).size(), 0u);
}

}  // namespace

// What the simulated run and the uhid emulator say a device received: the reports byte by
// byte, and whether the bootloader's last whole run of records is the image that was meant.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/received_image.h"

namespace {

// Feeds ReceivedImage with hand-made reports and checks its text lines and its two answers,
// Complete() and Matches(). Image() makes the bytes, DataReport() wraps one 40-byte record in a
// report, and Verdict() picks the last line, which sums up the run. The tests cover a clean run, a
// refusal, changed or reordered records and an image too short for one record.
constexpr std::size_t kRecords = 3;
constexpr std::size_t kReport = 65;

// The image is 3 * 40 + 7 = 127 bytes. Since 11 is odd, i * 11 + 1 repeats only after 256 steps,
// so all bytes differ and no two records can be mistaken for each other.
std::vector<std::uint8_t> Image() {
  std::vector<std::uint8_t> image;
  for (std::size_t i = 0; i < kRecords * 40 + 7; ++i)  // and a tail that is never sent
    image.push_back(static_cast<std::uint8_t>(i * 11 + 1));
  return image;
}

// Byte 0 is fixed, bytes 1 to 40 carry the record and bytes 41 to 64 stay zero. The record must
// lie wholly inside the image.
std::vector<std::uint8_t> DataReport(std::size_t record, const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> report(kReport, 0);
  report[0] = 0x40;
  for (std::size_t i = 0; i < 40; ++i) report[1 + i] = image[record * 40 + i];
  return report;
}

std::string Verdict(const sim::ReceivedImage& received) { return received.Lines().back(); }

TEST(ReportBytes, ShowsTheBytesUpToTheLastNonzeroOneAndCountsTheZerosAfter) {
  const std::vector<std::uint8_t> entry{0x08, 0x7E, 0x81, 0x3C, 0, 0, 0};
  EXPECT_EQ(sim::ReportBytes(entry), "08 7E 81 3C, then 3 zero bytes (7 bytes)");
  // A leading zero is printed like any other byte; only zeros after the last nonzero byte are
  // summed up.
  const std::vector<std::uint8_t> full{0x00, 0x0A, 0xFF};
  EXPECT_EQ(sim::ReportBytes(full), "00 0A FF (3 bytes)");
  const std::vector<std::uint8_t> zeros(5, 0);
  EXPECT_EQ(sim::ReportBytes(zeros), "all zero (5 bytes)");
}

TEST(ReceivedImage, AWholeRunOfTheImagesRecordsMatches) {
  const auto image = Image();
  sim::ReceivedImage received(image, "orvex.bin");
  EXPECT_EQ(received.Records(), kRecords);
  std::vector<std::uint8_t> entry(kReport, 0);
  entry[0] = 8;
  received.Entry(entry);
  // The second argument tells whether the device accepted the report; false counts it as refused.
  for (std::size_t k = 0; k < kRecords; ++k) received.Data(DataReport(k, image), true);
  EXPECT_TRUE(received.Complete());
  EXPECT_TRUE(received.Matches());
  const auto lines = received.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "entry report:      08, then 64 zero bytes (65 bytes)");
  EXPECT_EQ(lines[1], "first data report: " + sim::ReportBytes(DataReport(0, image)));
  EXPECT_EQ(lines[2], "last data report:  " + sim::ReportBytes(DataReport(kRecords - 1, image)));
  EXPECT_EQ(
      lines[3],
      "image orvex.bin: 3 data reports (0 refused); its 3 records arrived whole and in order");
}

// After a refusal the bootloader starts over: only a whole run from record 0 counts.
TEST(ReceivedImage, ARefusalStartsTheRunOver) {
  const auto image = Image();
  sim::ReceivedImage received(image, "orvex.bin");
  received.Data(DataReport(0, image), true);
  received.Data(DataReport(1, image), false);
  received.Data(DataReport(0, image), true);
  received.Data(DataReport(1, image), true);
  // Records 0 and 1 have arrived since the refusal, so one is still due; the record 0 accepted
  // before it no longer counts.
  EXPECT_FALSE(received.Complete());
  EXPECT_NE(Verdict(received).find("did not take all 3 records"), std::string::npos);
  received.Data(DataReport(2, image), true);
  EXPECT_TRUE(received.Matches());
  EXPECT_NE(Verdict(received).find("5 data reports (1 refused)"), std::string::npos);
}

TEST(ReceivedImage, ARecordThatDiffersOrComesOutOfOrderIsNotTheImage) {
  const auto image = Image();
  {
    sim::ReceivedImage received(image, "Zuzev.bin");
    auto changed = DataReport(1, image);
    changed[40] ^= 0x01;  // the record's last byte
    received.Data(DataReport(0, image), true);
    received.Data(changed, true);
    received.Data(DataReport(2, image), true);
    // Complete() asks only whether enough records were taken, Matches() also whether their bytes
    // are the image's.
    EXPECT_TRUE(received.Complete());
    EXPECT_FALSE(received.Matches());
    EXPECT_NE(Verdict(received).find("are NOT the image's"), std::string::npos);
  }
  {
    sim::ReceivedImage received(image, "Zuzev.bin");
    for (const std::size_t k : {0u, 2u, 1u}) received.Data(DataReport(k, image), true);
    EXPECT_FALSE(received.Matches());
  }
}

TEST(ReceivedImage, AnImageWithoutAWholeRecordNeverMatches) {
  // 39 bytes are one short of a record. With none to wait for, Complete() must still be false.
  sim::ReceivedImage received(std::vector<std::uint8_t>(39, 1), "Zuzev.bin");
  EXPECT_EQ(received.Records(), 0u);
  EXPECT_FALSE(received.Complete());
  EXPECT_FALSE(received.Matches());
  EXPECT_NE(Verdict(received).find("holds no whole record"), std::string::npos);
}

}  // namespace

// The feature reports of the update protocol.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace update_protocol {

constexpr std::uint8_t kEntryReportId = 8;
constexpr std::size_t kRecordBytes = 40;
// Report ID and the three guard bytes.
constexpr int kSmallestEntryReport = 4;
// Report ID byte and one whole record.
constexpr int kSmallestDataReport = 1 + static_cast<int>(kRecordBytes);

using FirmwareRecord = std::array<std::uint8_t, kRecordBytes>;

// The feature report length is read as a signed 16-bit number: 0 and anything that turns
// negative cannot carry a report.
constexpr bool FitsEntryReport(std::int16_t featureReportLength) {
  return featureReportLength >= kSmallestEntryReport;
}
constexpr bool FitsDataReport(std::int16_t featureReportLength) {
  return featureReportLength >= kSmallestDataReport;
}

// A zero-filled report buffer of the program's own size, made longer where the report is
// longer, so that every byte sent comes from the buffer.
std::vector<std::uint8_t> MakeReportBuffer(std::size_t programBufferBytes,
                                           std::int16_t featureReportLength);

// 8, the three guard bytes, zeros. Needs FitsEntryReport.
std::vector<std::uint8_t> BootloaderEntryReport(std::int16_t featureReportLength,
                                                const std::array<std::uint8_t, 3>& guard,
                                                std::size_t programBufferBytes);

// Writes the lead byte and the record into offsets 0 to 40; the rest stays zero.
void FillFirmwareDataReport(std::span<std::uint8_t> buffer, std::uint8_t leadByte,
                            const FirmwareRecord& record);

}  // namespace update_protocol
